#include "base/NumberUtils.h"
