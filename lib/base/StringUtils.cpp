#include "base/StringUtils.h"
