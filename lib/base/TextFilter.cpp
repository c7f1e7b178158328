#include "base/TextFilter.h"
