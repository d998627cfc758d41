#pragma once
// The C library's sin and cos for the DOS program, in plain double
// arithmetic, so that on a 386 they run on the soft-float routines and give
// the same bits as natively. Each is nearly correctly rounded (well under
// 0.51 units in the last place), which gives glibc's results for the
// arguments the show passes (the tests check every one). Accurate for
// |x| < 800,000; beyond that the reduction by pi/2 loses bits.

namespace rt {

double Sin(double x);
double Cos(double x);

}  // namespace rt
