#include "dialogs/dlgparser.h"

// Out of line, so that the class's virtual table has one home.
HxDlgParser::~HxDlgParser() = default;
