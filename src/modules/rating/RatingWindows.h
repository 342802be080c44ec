// The rating window as the program's module host opens it for a rating module: modeless for a run, modal for
// the rating-scale editor's preview.
#pragma once

#include "modules/ModuleHost.h"

#include <memory>

class CVASBase;

// Opens the window for the module's current scale; destroying the handle closes it (safe from inside the
// window's own callbacks, which is where a module usually lets it go).
std::unique_ptr<ISubjectWindow> OpenRatingWindow(CVASBase& module);
// Runs a preview of the module's scale and returns the rating the subject left it at.
double RunRatingPreview(CVASBase& module);
