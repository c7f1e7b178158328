#include "base/IniFileUtils.h"
