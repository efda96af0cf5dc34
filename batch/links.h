#pragma once

// The links live with the widgets, where the updater finds the maintainer's number too.

#include "widgets/links.h"
