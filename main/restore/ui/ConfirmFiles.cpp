#include "restore/ui/ConfirmFiles.h"
