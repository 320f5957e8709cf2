// Status texts of the search, Shift-JIS (code page 932) byte for byte: the
// program runs in code page 932 whatever this file's encoding is read as.
#pragma once

// "%sドライブを検索しました。"
#define SEARCH_TEXT_DRIVE_DONE                                                          \
  "%s"                                                                                 \
  "\x83\x68\x83\x89\x83\x43\x83\x75\x82\xF0\x8C\x9F\x8D\xF5\x82\xB5\x82\xDC\x82\xB5\x82" \
  "\xBD\x81\x42"

// "%sを検索しています。"
#define SEARCH_TEXT_SEARCHING \
  "%s"                        \
  "\x82\xF0\x8C\x9F\x8D\xF5\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42"
