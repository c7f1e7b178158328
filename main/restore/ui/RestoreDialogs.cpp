#include "restore/ui/RestoreDialogs.h"
