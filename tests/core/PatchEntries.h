// Patch entries built in code, as CMakeSabunData holds them after loading a
// patch: one entry for a "CFF " table, and its copy and insert records in
// the order added. For the difference application tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "revise/SabunData.h"

namespace coretest {

// Directory index 3, revised offset 0x1234.
inline std::unique_ptr<CSabunTagObject> Entry(uint32_t dwRevisedLength, bool bHasDifference = true) {
  auto p = std::make_unique<CSabunTagObject>();
  std::memcpy(p->m_szTag, "CFF ", 5);
  std::memcpy(p->m_abTag, "CFF ", 4);
  p->m_byDirIndex = 3;
  p->m_dwRevisedLength = dwRevisedLength;
  p->m_dwRevisedOffset = 0x1234;
  p->m_nHasDifference = bHasDifference ? 1 : 0;
  return p;
}

inline void AddCopy(CSabunTagObject* p, uint32_t dwSrc, uint32_t dwLen, uint32_t dwDst) {
  auto r = std::make_unique<COldTagObject>();
  r->m_dwSrcOffset = dwSrc;
  r->m_dwLength = dwLen;
  r->m_dwDstOffset = dwDst;
  p->m_aOldTags.Add(std::move(r));
}

// The record holds its data with one zero byte after it, as loaded.
inline void AddInsert(CSabunTagObject* p, uint32_t dwDst, std::vector<uint8_t> abData) {
  auto r = std::make_unique<CNewTagObject>();
  r->m_dwDstOffset = dwDst;
  r->m_dwLength = static_cast<uint32_t>(abData.size());
  r->m_abData = std::move(abData);
  r->m_abData.push_back(0);
  p->m_aNewTags.Add(std::move(r));
}

}  // namespace coretest
