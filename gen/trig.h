#pragma once
// Sine and cosine in 256 steps to the turn, scaled by 256.

#include <cstdint>

extern int32_t SinTable[256];
extern int32_t CosTable[256];

void BuildTrigTables();
