// The styles of the suite's progress bars, shared by the bars (controls/Prgrss) and the run
// displays that choose them without a window.
#pragma once

#include <QtGlobal>

namespace qv {

enum TNewProgressBarStyle : quint8 {
    npsNormal = 0, // position between Min and Max
    npsReverse = 1, // a block moving back and forth
    npsContinuous = 2 // a block running from left to right, again and again
};

} // namespace qv
