// Why a font or a patch was refused: one list for the whole engine. The
// object that refuses keeps its reason (m_eRefusal); the program still
// answers only its result codes, the tools print RefusalText, and the
// hostile corpus checks the reason of every case.
#pragma once

#include <cstdint>

enum class ERefusal : uint8_t {
  kNone = 0,
  // The installed font.
  kFontUnreadable,           // the file cannot be opened or read
  kFontEmpty,                // no bytes
  kFontTooLarge,             // longer than a font the program reads
  kFontShorterThanHeader,    // shorter than its 12-byte offset table
  kFontNotCff,               // not "OTTO": not OpenType with CFF outlines
  kFontDirectoryPastEnd,     // the table directory runs past the end of the file
  kFontUnknownTag,           // a table tag outside the known ones
  kFontTableOutsideFile,     // a table lies (partly) outside the file
  kFontNoLicence,            // no name table holding both licence strings
  kFontNoIdentity,           // no readable font name (fifth name record) or head fontRevision
  kFontNotThePatchFont,      // font name or fontRevision other than the patch's
  // The patch file on its own.
  kPatchMissing,             // no patch under that number
  kPatchEmpty,
  kPatchTooLarge,            // over 4 GiB
  kPatchShorterThanHeader,   // shorter than its 53-byte header
  kPatchNotAPatch,           // no "VKPF"
  kPatchEntriesPastEnd,      // the table entries run past the end
  kPatchDifferenceOffset,    // a difference offset not less than the patch size
  kPatchRecordsPastEnd,      // a copy or insert record runs past the end
  kPatchRecordOutsideTable,  // a record writes outside its revised table
  kPatchBlocksOverlap,       // a difference block runs into the start of another
  // The patch against the installed font.
  kPatchTableCount,          // not one entry per installed table
  kPatchDirectoryIndex,      // a directory index with no entry
  kPatchTagNotInFont,        // an entry's tag names no installed table
  kPatchTableTwice,          // two entries name one installed table
  kPatchCopyOutsideTable,    // a copy reads outside its installed table
  kPatchFontShorterThanDirectory,
  kPatchTableOutsideFont,    // a revised table lies outside the revised font
  kPatchTablesOverlap,       // revised tables over each other, the offset table or the directory
  kPatchFontLongerThanTables,    // the revised font goes on after its last table
  // The revised font.
  kRevisedNoName,            // no name table
  kRevisedNameMalformed,     // its header, records or licence strings leave the table
  kRevisedNoHead,            // no head table
  kRevisedHeadShort,         // too short for checkSumAdjustment
  // Anywhere.
  kOutOfMemory,
};

// One line saying why, in English, for the tools.
const char* RefusalText(ERefusal eRefusal);
