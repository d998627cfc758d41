#pragma once
// nulvane --study: the show in a window of its own, paused, stepped and
// sought, with the machine's parts in panels beside the picture (Dear
// ImGui, drawn through the SDL renderer). The arguments are those after
// the program's name; returns the exit status.

#include <string>
#include <vector>

// True when the arguments ask for the study mode.
bool WantsStudy(const std::vector<std::string>& args);
int RunStudyWindow(const std::vector<std::string>& args);
