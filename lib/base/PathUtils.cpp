#include "base/PathUtils.h"
