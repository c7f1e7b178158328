#include "restore/RestoreSetup.h"
