#include "restore/ui/RestoreWindow.h"
