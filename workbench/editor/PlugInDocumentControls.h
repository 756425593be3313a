#pragma once

// The controls of the "PlugInDocument" layout (Ui::PlugInDocument), for code outside this
// library that reaches into the window, such as tests; the layout is compiled here.
#include "ui_PlugInDocument.h"
