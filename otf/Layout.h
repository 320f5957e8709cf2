// Declared layouts of the fixed-size records the program reads and writes,
// and a view of bytes whose sub-ranges are checked without overflow.
//
// A layout names each field once, with its offset and width; code reads and
// writes a record through those names (DirectoryRecordLayout::Offset::Get(p))
// and never through a byte offset of its own. Every layout's size is the sum
// of its fields, checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Fields.

template <size_t kAt>
struct BE16Field {
  static constexpr size_t kOffset = kAt;
  static constexpr size_t kEnd = kAt + 2;
  static uint16_t Get(const uint8_t* pRecord) {
    return static_cast<uint16_t>((uint16_t{pRecord[kAt]} << 8) | pRecord[kAt + 1]);
  }
  static int16_t GetSigned(const uint8_t* pRecord) { return static_cast<int16_t>(Get(pRecord)); }
  static void Set(uint8_t* pRecord, uint16_t w) {
    pRecord[kAt] = static_cast<uint8_t>(w >> 8);
    pRecord[kAt + 1] = static_cast<uint8_t>(w);
  }
};

template <size_t kAt>
struct BE32Field {
  static constexpr size_t kOffset = kAt;
  static constexpr size_t kEnd = kAt + 4;
  static uint32_t Get(const uint8_t* pRecord) {
    const uint8_t* p = pRecord + kAt;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  static void Set(uint8_t* pRecord, uint32_t dw) {
    uint8_t* p = pRecord + kAt;
    p[0] = static_cast<uint8_t>(dw >> 24);
    p[1] = static_cast<uint8_t>(dw >> 16);
    p[2] = static_cast<uint8_t>(dw >> 8);
    p[3] = static_cast<uint8_t>(dw);
  }
};

template <size_t kAt>
struct U8Field {
  static constexpr size_t kOffset = kAt;
  static constexpr size_t kEnd = kAt + 1;
  static uint8_t Get(const uint8_t* pRecord) { return pRecord[kAt]; }
  static void Set(uint8_t* pRecord, uint8_t by) { pRecord[kAt] = by; }
};

// kN raw bytes (a tag, a name, a date).
template <size_t kAt, size_t kN>
struct BytesField {
  static constexpr size_t kOffset = kAt;
  static constexpr size_t kEnd = kAt + kN;
  static constexpr size_t kSize = kN;
  static const uint8_t* In(const uint8_t* pRecord) { return pRecord + kAt; }
  static uint8_t* In(uint8_t* pRecord) { return pRecord + kAt; }
  static bool Equals(const uint8_t* pRecord, const void* pValue) {
    return std::memcmp(pRecord + kAt, pValue, kN) == 0;
  }
  static void Set(uint8_t* pRecord, const void* pValue) { std::memcpy(pRecord + kAt, pValue, kN); }
};

// A 4-byte tag as stored into abTag, and as a zero-terminated string into
// szTag.
inline void TakeTag(const uint8_t* pTag, uint8_t (&abTag)[4], char (&szTag)[5]) {
  std::memcpy(abTag, pTag, 4);
  std::memcpy(szTag, pTag, 4);
  szTag[4] = 0;
}

// ---------------------------------------------------------------------------
// The font: offset table, table directory record, head, name.

struct OffsetTableLayout {
  using SfntVersion = BE32Field<0>;
  using NumTables = BE16Field<4>;
  using SearchRange = BE16Field<6>;
  using EntrySelector = BE16Field<8>;
  using RangeShift = BE16Field<10>;
  static constexpr size_t kSize = RangeShift::kEnd;
};
static_assert(OffsetTableLayout::kSize == 12, "offset table");

struct DirectoryRecordLayout {
  using Tag = BytesField<0, 4>;
  using Checksum = BE32Field<Tag::kEnd>;
  using Offset = BE32Field<Checksum::kEnd>;
  using Length = BE32Field<Offset::kEnd>;
  static constexpr size_t kSize = Length::kEnd;
};
static_assert(DirectoryRecordLayout::kSize == 16, "table directory record");

struct HeadLayout {
  using Version = BE32Field<0>;
  using FontRevision = BE32Field<4>;
  using CheckSumAdjustment = BE32Field<8>;
  using MagicNumber = BE32Field<12>;
  using Flags = BE16Field<16>;
  using UnitsPerEm = BE16Field<18>;
  using Created = BytesField<20, 8>;
  using Modified = BytesField<28, 8>;
  using XMin = BE16Field<36>;
  using YMin = BE16Field<38>;
  using XMax = BE16Field<40>;
  using YMax = BE16Field<42>;
  using MacStyle = BE16Field<44>;
  using LowestRecPPEM = BE16Field<46>;
  using FontDirectionHint = BE16Field<48>;
  using IndexToLocFormat = BE16Field<50>;
  using GlyphDataFormat = BE16Field<52>;
  static constexpr size_t kSize = GlyphDataFormat::kEnd;
};
static_assert(HeadLayout::kSize == 54, "head table");

struct NameHeaderLayout {
  using Format = BE16Field<0>;
  using Count = BE16Field<2>;
  using StringOffset = BE16Field<4>;
  static constexpr size_t kSize = StringOffset::kEnd;
};
static_assert(NameHeaderLayout::kSize == 6, "name table header");

struct NameRecordLayout {
  using PlatformID = BE16Field<0>;
  using EncodingID = BE16Field<2>;
  using LanguageID = BE16Field<4>;
  using NameID = BE16Field<6>;
  using Length = BE16Field<8>;
  using StringOffset = BE16Field<10>;
  static constexpr size_t kSize = StringOffset::kEnd;
};
static_assert(NameRecordLayout::kSize == 12, "name record");

// A language-tag record of a format 1 name table (after the name records and
// their count).
struct LangTagRecordLayout {
  using Length = BE16Field<0>;
  using StringOffset = BE16Field<2>;
  static constexpr size_t kSize = StringOffset::kEnd;
};

// ---------------------------------------------------------------------------
// The font patch: header, table entry, copy record, insert record's head.

struct PatchHeaderLayout {
  using Magic = BytesField<0, 4>;
  using FontName = BytesField<Magic::kEnd, 32>;
  using Revision = BE32Field<FontName::kEnd>;
  using FontLength = BE32Field<Revision::kEnd>;
  using TableCount = U8Field<FontLength::kEnd>;
  using Date = BytesField<TableCount::kEnd, 8>;
  static constexpr size_t kSize = Date::kEnd;
};
static_assert(PatchHeaderLayout::kSize == 53, "patch header");

struct PatchEntryLayout {
  using Tag = BytesField<0, 4>;
  using DirIndex = U8Field<Tag::kEnd>;
  using FileOrder = U8Field<DirIndex::kEnd>;
  using DiffOffset = BE32Field<FileOrder::kEnd>;
  using RevisedLength = BE32Field<DiffOffset::kEnd>;
  using RevisedOffset = BE32Field<RevisedLength::kEnd>;
  static constexpr size_t kSize = RevisedOffset::kEnd;
};
static_assert(PatchEntryLayout::kSize == 18, "patch table entry");

struct PatchCopyRecordLayout {
  using SrcOffset = BE32Field<0>;
  using Length = BE32Field<4>;
  using DstOffset = BE32Field<8>;
  static constexpr size_t kSize = DstOffset::kEnd;
};
static_assert(PatchCopyRecordLayout::kSize == 12, "copy record");

struct PatchInsertHeadLayout {
  using DstOffset = BE32Field<0>;
  using Length = BE32Field<4>;
  static constexpr size_t kSize = Length::kEnd;
};
static_assert(PatchInsertHeadLayout::kSize == 8, "insert record head");

// ---------------------------------------------------------------------------
// A view of bytes that lie elsewhere. Sub-ranges are checked in 64 bits, so
// an offset and a length taken from a file cannot wrap past the end.

template <typename T>
class CBytesView {
 public:
  CBytesView() = default;
  CBytesView(T* p, size_t n) : m_p(p), m_n(p != nullptr ? n : 0) {}

  T* data() const { return m_p; }
  size_t size() const { return m_n; }
  bool empty() const { return m_n == 0; }

  // True when [nOffset, nOffset + nLength) lies inside the view.
  bool Covers(uint64_t nOffset, uint64_t nLength) const { return nOffset <= m_n && nLength <= m_n - nOffset; }

  // The sub-range [nOffset, nOffset + nLength) into *pOut; false, and *pOut
  // left alone, when it leaves the view.
  bool Sub(uint64_t nOffset, uint64_t nLength, CBytesView* pOut) const {
    if (!Covers(nOffset, nLength)) return false;
    *pOut = CBytesView(m_p + nOffset, static_cast<size_t>(nLength));
    return true;
  }

  // The record of layout L at nOffset, or null when it does not fit.
  template <typename L>
  T* Record(uint64_t nOffset) const {
    return Covers(nOffset, L::kSize) ? m_p + nOffset : nullptr;
  }

 private:
  T* m_p = nullptr;
  size_t m_n = 0;
};

using CConstBytes = CBytesView<const uint8_t>;
