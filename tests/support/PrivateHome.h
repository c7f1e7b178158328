// A private home for programs that open the suite's windows: HOME and the XDG folders in a
// temporary folder, so that nothing reads or writes the desktop's own settings.
#pragma once

#include <QTemporaryDir>

namespace qv::test {

// Points HOME and the XDG folders into a new temporary folder for as long as it lives.
class TPrivateHome
{
public:
    TPrivateHome();
    // False when the temporary folder could not be made; the environment is then unchanged.
    bool IsValid() const { return FDir.isValid(); }

private:
    QTemporaryDir FDir;
};

} // namespace qv::test
