// The restore of the selected entries of an FTP listing.
#pragma once

namespace qv {

} // namespace qv
