#include "restore/ConfirmModel.h"
