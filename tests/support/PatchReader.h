// A patch reader over bytes the test keeps (the reader points into them):
// CMakeSabunData::Create, null when the patch is refused, the reason in
// *peRefusal when asked for; and what a test reads of its header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "revise/SabunData.h"

namespace testsupport {

inline std::unique_ptr<CMakeSabunData> LoadPatch(const std::vector<uint8_t>& ab, ERefusal* peRefusal = nullptr) {
  ERefusal eRefusal = ERefusal::kNone;
  std::unique_ptr<CMakeSabunData> pReader =
      CMakeSabunData::Create(ab.empty() ? nullptr : ab.data(), ab.size(), &eRefusal);
  if (peRefusal != nullptr) *peRefusal = eRefusal;
  return pReader;
}

// The patch's font name field up to its first zero (all 32 bytes without one).
inline std::string PatchFontName(const CMakeSabunData& patch) {
  const std::string strField(reinterpret_cast<const char*>(patch.FontName()), kPatchFontNameSize);
  return strField.substr(0, strField.find('\0'));
}

}  // namespace testsupport
