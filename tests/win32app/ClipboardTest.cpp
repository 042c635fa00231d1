// The Win32 clipboard through Clipboard::setText and text: awkward texts
// come back unchanged, other programs read them as CF_UNICODETEXT, and a
// clipboard another thread holds is reported, not waited on for ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {
namespace {

std::string hex(const std::u16string& text) {
  std::string out;
  char unit[8];
  for (char16_t c : text.substr(0, 40)) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

// What another program reads: the CF_UNICODETEXT block up to its NUL.
std::u16string readRaw() {
  std::u16string text;
  if (!::OpenClipboard(nullptr)) return u"(not opened)";
  if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(::GlobalLock(data))) {
      text = chars;
      ::GlobalUnlock(data);
    }
  } else {
    text = u"(no text)";
  }
  ::CloseClipboard();
  return text;
}

TEST(Clipboard, TextComesBackUnchanged) {
  EXPECT_EQ(Clipboard::lineBreak(), "\r\n");
  const std::u16string cases[] = {
      u"C:\\Users\\report.txt",
      u"C:\\a\tb\r\nC:\\c\r\n",          // tab, line breaks, a last one
      u"\"C:\\quoted name\"\r\n'single'",  // quotes
      u"C:\\d\u00E9j\u00E0\\\U0001F600.txt",  // accents, a character beyond the BMP
      std::u16string(u"C:\\lone\xD800high") + u"\\and\xDC00low",  // unpaired surrogates, as NTFS allows
      u"\xDBFF",                          // a lone surrogate alone
      u"",
      std::u16string(200000, u'x') + u"\r\n" + std::u16string(100000, u'\xFFFF'),
  };
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(hex(text));
    // Narrow text carries every one of them, unpaired surrogates included.
    ASSERT_TRUE(Clipboard::setText(os::encodeNarrow(text)));
    EXPECT_EQ(Clipboard::text(), text);
    EXPECT_EQ(readRaw(), text) << "as another program reads it";
  }
  // Bytes that are no UTF-8 read as U+FFFD, as the grid shows them.
  ASSERT_TRUE(Clipboard::setText(std::string("C:\\bad\xFF\xFEname")));
  EXPECT_EQ(Clipboard::text(), u"C:\\bad\uFFFD\uFFFDname");
}

TEST(Clipboard, TextPutThereByAnotherProgramIsRead) {
  const std::u16string text = u"from elsewhere\r\n\U0001F600";
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* chars = static_cast<char16_t*>(::GlobalLock(memory));
  std::copy(text.begin(), text.end(), chars);
  chars[text.size()] = u'\0';
  ::GlobalUnlock(memory);
  ASSERT_NE(::SetClipboardData(CF_UNICODETEXT, memory), nullptr);
  ::CloseClipboard();
  EXPECT_EQ(Clipboard::text(), text);

  // No text on the clipboard: none read.
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ::CloseClipboard();
  EXPECT_EQ(Clipboard::text(), u"");
}

// Another thread keeps the clipboard open until told: setText gives up and
// says so, leaving what was there; once the clipboard is free it works.
TEST(Clipboard, HeldByAnotherOwnerSetTextFails) {
  ASSERT_TRUE(Clipboard::setText("before"));
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool release = false;
  std::thread holder([&] {
    const bool opened = ::OpenClipboard(nullptr) != 0;
    {
      std::lock_guard lock(mutex);
      holding = opened;
    }
    changed.notify_all();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return release; });
    if (opened) ::CloseClipboard();
  });
  bool held = false;
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return holding; });
    held = holding;
  }
  const bool placed = held && Clipboard::setText("while held");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();
  ASSERT_TRUE(held);
  EXPECT_FALSE(placed);
  EXPECT_EQ(Clipboard::text(), u"before");
  ASSERT_TRUE(Clipboard::setText("after"));
  EXPECT_EQ(Clipboard::text(), u"after");
}

}  // namespace
}  // namespace spanwick::widgets
