#include "platform/widgets/Application.h"
#include "platform/widgets/qt/Image.h"
#include "platform/widgets/qt/Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using spanwick::widgets::qt::loadBitmapResource;
using spanwick::widgets::qt::loadIconResource;
using spanwick::widgets::qt::TImage;
using spanwick::widgets::qt::TTimer;

// --- the spinner frames ---------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

// Angle of the head, in degrees clockwise from straight up, for frames 1..8.
constexpr double kHeadAngle[8] = {330, 15, 60, 105, 150, 195, 240, 285};

// Core colours from the head backwards (counter-clockwise).
constexpr QRgb kRamp24[8] = {0x245294, 0x315B96, 0x4D6D9B, 0x687FA0,
                             0x8491A5, 0x9EA3AA, 0xA9AAAC, 0xACACAC};
constexpr QRgb kRamp8[8] = {0x245294, 0x245294, 0x315B96, 0x58759D,
                            0x7688A3, 0x9BA1A9, 0xA9AAAC, 0xACACAC};

struct Dot {
  double x, y;  // centre, in pixel edges from the top-left corner
};

// Dot k sits at 15 + 45 k degrees on a circle of 9 px around the middle.
Dot dotAt(int k) {
  const double a = (15.0 + 45.0 * k) * kPi / 180.0;
  return {12.0 + 9.0 * std::sin(a), 12.0 - 9.0 * std::cos(a)};
}

int headDot(int frame) { return static_cast<int>(std::lround((kHeadAngle[frame - 1] - 15.0) / 45.0)); }

double distance(const Dot& d, int px, int py) { return std::hypot(px + 0.5 - d.x, py + 0.5 - d.y); }

QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

std::uint32_t le32(const QByteArray& bytes, int at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}
std::uint16_t le16(const QByteArray& bytes, int at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

class ProgressFrame : public ::testing::TestWithParam<int> {
 protected:
  int frame() const { return GetParam(); }
  bool eightBit() const { return frame() % 2 == 1; }
  const QRgb* ramp() const { return eightBit() ? kRamp8 : kRamp24; }
  QString resource() const { return QStringLiteral(":/bitmaps/PROGRESS%1").arg(frame()); }
  // Steps counter-clockwise from the head to dot k.
  int behindHead(int k) const { return ((headDot(frame()) - k) % 8 + 8) % 8; }
};

TEST_P(ProgressFrame, IsAnUncompressedBottomUpDibOfItsDepth) {
  QFile file(resource());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), 54);
  EXPECT_EQ(bytes.left(2), QByteArray("BM"));
  EXPECT_EQ(le32(bytes, 2), static_cast<std::uint32_t>(bytes.size()));
  const std::uint32_t pixelsAt = le32(bytes, 10);
  EXPECT_EQ(le32(bytes, 14), 40u);                        // BITMAPINFOHEADER
  EXPECT_EQ(static_cast<std::int32_t>(le32(bytes, 18)), 24);  // width
  EXPECT_EQ(static_cast<std::int32_t>(le32(bytes, 22)), 24);  // positive: bottom-up
  EXPECT_EQ(le16(bytes, 26), 1);                          // planes
  EXPECT_EQ(le32(bytes, 30), 0u);                         // BI_RGB
  const std::uint16_t bpp = le16(bytes, 28);
  if (eightBit()) {
    EXPECT_EQ(bpp, 8);
    const std::uint32_t colours = le32(bytes, 46);
    EXPECT_TRUE(colours == 0 || colours == 256) << colours;
    EXPECT_EQ(pixelsAt, 14u + 40u + 256u * 4u);
    EXPECT_EQ(static_cast<std::uint32_t>(bytes.size()), pixelsAt + 24u * 24u);
  } else {
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(pixelsAt, 14u + 40u);
    EXPECT_EQ(static_cast<std::uint32_t>(bytes.size()), pixelsAt + 24u * 72u);
  }
}

TEST_P(ProgressFrame, ShowsEightDotsWithTheHeadWhereItsFrameSays) {
  const QImage image(resource());
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(24, 24));
  if (eightBit()) {
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorCount(), 256);
  }

  // Each dot's middle has its core colour, darkest at the head and fading
  // counter-clockwise, and its edges are smoothed into the white.
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(testing::Message() << "dot at " << 15 + 45 * k << " degrees");
    const Dot d = dotAt(k);
    const QRgb core = ramp()[behindHead(k)];
    int smoothed = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const double r = distance(d, x, y);
        const QRgb c = rgbAt(image, x, y);
        if (r <= 1.5) {
          EXPECT_EQ(c, core) << x << "," << y;
        }
        if (r > 2.0 && r < 3.5 && c != core && c != 0xFFFFFFu) ++smoothed;
      }
    }
    EXPECT_GE(smoothed, 8);
  }

  // White everywhere else: the corners, the middle, between the dots.
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      bool nearDot = false;
      for (int k = 0; k < 8; ++k) nearDot = nearDot || distance(dotAt(k), x, y) <= 4.0;
      if (!nearDot) {
        EXPECT_EQ(rgbAt(image, x, y), 0xFFFFFFu) << x << "," << y;
      }
    }
  }

  // Every pixel of the head's colour belongs to the head, or in the 8-bit
  // frames to the dot just behind it, which is as dark.
  const Dot head = dotAt(headDot(frame()));
  const Dot behind = dotAt((headDot(frame()) + 7) % 8);
  int headPixels = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      if (rgbAt(image, x, y) != kRamp24[0]) continue;
      ++headPixels;
      const bool inHead = distance(head, x, y) <= 3.0;
      const bool inBehind = eightBit() && distance(behind, x, y) <= 3.0;
      EXPECT_TRUE(inHead || inBehind) << x << "," << y;
    }
  }
  EXPECT_GE(headPixels, eightBit() ? 2 * 16 : 16);
}

INSTANTIATE_TEST_SUITE_P(EachFrame, ProgressFrame, ::testing::Range(1, 9),
                         [](const auto& info) { return "PROGRESS" + std::to_string(info.param); });

TEST(BitmapResource, IsFoundByNameWithoutRegardToCase) {
  const struct {
    const char* name;
    const char* file;  // nullptr: no such bitmap
  } cases[] = {
      {"progress1", ":/bitmaps/PROGRESS1"}, {"PROGRESS1", ":/bitmaps/PROGRESS1"},
      {"Progress8", ":/bitmaps/PROGRESS8"}, {"pRoGrEsS4", ":/bitmaps/PROGRESS4"},
      {"progress9", nullptr},  {"progress0", nullptr},
      {"progress", nullptr},   {"progress10", nullptr},
      {"", nullptr},           {"PROGRESS1.bmp", nullptr},
      {"bitmaps/PROGRESS1", nullptr},
      // The icon is a resource, but not a bitmap.
      {"MAINICON", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage loaded = loadBitmapResource(QString::fromUtf8(c.name));
    if (!c.file) {
      EXPECT_TRUE(loaded.isNull());
      continue;
    }
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded, QImage(QString::fromUtf8(c.file)));
  }
}

TEST(BitmapResource, ApplicationIconIsThirtyTwoPixelsWithTransparency) {
  const QImage icon(QStringLiteral(":/MAINICON"));
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(32, 32));
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(16, 16)), 255);
}

TEST(BitmapResource, WindowIconComesInEverySizeTheDesktopAsksFor) {
  const QIcon icon = loadIconResource(QStringLiteral("MAINICON"));
  QList<QSize> sizes = icon.availableSizes();
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  const QList<QSize> expected{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
  EXPECT_EQ(sizes, expected);
  // Each size is drawn for it, not scaled from another: the 16-pixel one is
  // the 16-pixel file (both premultiplied, as a pixmap holds it).
  EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            QImage(QStringLiteral(":/icon-sizes/MAINICON/16.png"))
                .convertToFormat(QImage::Format_ARGB32_Premultiplied));
  EXPECT_TRUE(loadIconResource(QStringLiteral("NOSUCHICON")).availableSizes().isEmpty());
}

// --- the picture box ------------------------------------------------------

QImage filled(QSize size, QRgb colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

class TImageTest : public ::testing::Test {
 protected:
  TImageTest() {
    panel.resize(100, 73);
    image->setGeometry(10, 8, 25, 25);
  }

  // What the control shows over a parent of colour `ground`.
  QImage shownOver(QRgb ground) {
    QImage target(image->size(), QImage::Format_RGB32);
    target.fill(ground);
    image->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    return target;
  }

  QWidget panel;
  TImage* image = new TImage(&panel);
};

constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kBlue = 0xFF0000FFu;
constexpr QRgb kGreen = 0xFF00FF00u;

TEST_F(TImageTest, HasNoPictureAndShowsNothingUntilTheFirstDrawing) {
  EXPECT_FALSE(image->hasPicture());
  EXPECT_EQ(shownOver(kRed), filled(QSize(25, 25), kRed));
  image->drawBitmap(QImage(), QPoint(0, 0));
  EXPECT_FALSE(image->hasPicture());
}

TEST_F(TImageTest, FirstDrawingCreatesAWhitePictureOfTheControlsSize) {
  image->drawBitmap(filled(QSize(24, 24), kBlack), QPoint(0, 0));
  ASSERT_TRUE(image->hasPicture());
  const QImage& picture = image->picture();
  ASSERT_EQ(picture.size(), QSize(25, 25));
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(picture.pixel(24, i), kWhite);
    EXPECT_EQ(picture.pixel(i, 24), kWhite);
    if (i < 24) {
      EXPECT_EQ(picture.pixel(i, i), kBlack);
    }
  }
  // The picture keeps its size when the control changes its own.
  image->resize(40, 40);
  image->drawBitmap(filled(QSize(24, 24), kBlack), QPoint(0, 0));
  EXPECT_EQ(image->picture().size(), QSize(25, 25));
}

TEST_F(TImageTest, DrawingCopiesEveryPixelOpaquely) {
  image->drawBitmap(filled(QSize(24, 24), kBlack), QPoint(0, 0));
  const QImage frame = loadBitmapResource(QStringLiteral("progress2"));
  ASSERT_FALSE(frame.isNull());
  image->drawBitmap(frame, QPoint(0, 0));
  // The frame's white replaces the black beneath it.
  EXPECT_EQ(image->picture().copy(0, 0, 24, 24), frame.convertToFormat(QImage::Format_RGB32));

  // Alpha is not blended: the colour is copied as it stands.
  QImage translucent(2, 2, QImage::Format_ARGB32);
  translucent.fill(qRgba(0, 0, 255, 0x40));
  image->drawBitmap(translucent, QPoint(3, 4));
  EXPECT_EQ(image->picture().pixel(3, 4), kBlue);
  EXPECT_EQ(image->picture().pixel(4, 5), kBlue);

  // A null bitmap keeps the picture as it is.
  const QImage before = image->picture();
  image->drawBitmap(QImage(), QPoint(0, 0));
  EXPECT_EQ(image->picture(), before);
}

TEST_F(TImageTest, TransparentDisplayLeavesOutTheColourOfTheBottomLeftPixel) {
  const QImage frame = loadBitmapResource(QStringLiteral("progress1"));
  ASSERT_FALSE(frame.isNull());
  image->drawBitmap(frame, QPoint(0, 0));

  EXPECT_EQ(shownOver(kRed), image->picture()) << "opaque until made transparent";

  image->setTransparent(true);
  const QImage shown = shownOver(kRed);
  const QImage& picture = image->picture();
  int dots = 0;
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 25; ++x) {
      const QRgb p = picture.pixel(x, y);
      EXPECT_EQ(shown.pixel(x, y), p == kWhite ? kRed : p) << x << "," << y;
      dots += p != kWhite;
    }
  }
  EXPECT_GT(dots, 8 * 20);
}

TEST_F(TImageTest, TransparentColourIsTakenFromThePicture) {
  // A picture whose bottom-left pixel is blue: blue is left out, white shows.
  QImage bitmap = filled(QSize(25, 25), kBlue);
  bitmap.setPixel(5, 5, kWhite);
  bitmap.setPixel(0, 0, kGreen);
  image->setTransparent(true);
  image->drawBitmap(bitmap, QPoint(0, 0));
  const QImage shown = shownOver(kRed);
  EXPECT_EQ(shown.pixel(5, 5), kWhite);
  EXPECT_EQ(shown.pixel(0, 0), kGreen);
  EXPECT_EQ(shown.pixel(0, 24), kRed);
  EXPECT_EQ(shown.pixel(24, 0), kRed);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(TImageTest, DrawingRepaintsAtTheNextDispatchNotBefore) {
  PaintCounter counter;
  image->installEventFilter(&counter);
  panel.show();
  QElapsedTimer waited;
  waited.start();
  while (counter.paints == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents();
  const int before = counter.paints;

  image->drawBitmap(filled(QSize(24, 24), kBlack), QPoint(0, 0));
  EXPECT_EQ(counter.paints, before);
  waited.restart();
  while (counter.paints == before && waited.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_GT(counter.paints, before);
  image->removeEventFilter(&counter);
}

// --- the timer ------------------------------------------------------------

// Dispatches events until `done` or `ms` have passed; returns done().
template <class Done>
bool pumpUntil(Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(1);
  }
  return done();
}

void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

// A generous bound for "it did come": only a stalled machine needs it.
constexpr int kPatienceMs = 5000;

class TTimerTest : public ::testing::Test {
 protected:
  TTimerTest() {
    clock.start();
    timer.onTimer = [this] { ticksAtMs.push_back(clock.nsecsElapsed() / 1e6); };
  }
  std::size_t ticks() const { return ticksAtMs.size(); }
  double nowMs() const { return clock.nsecsElapsed() / 1e6; }

  QElapsedTimer clock;
  TTimer timer;
  std::vector<double> ticksAtMs;
};

TEST_F(TTimerTest, StartsDisabledWithAnIntervalOfOneSecond) {
  EXPECT_FALSE(timer.enabled());
  EXPECT_EQ(timer.interval(), 1000);
  timer.setInterval(10);
  pumpFor(60);
  EXPECT_EQ(ticks(), 0u);
}

TEST_F(TTimerTest, FirstTickComesOneIntervalAfterEnabling) {
  timer.setInterval(10);
  const double enabledAt = nowMs();
  timer.setEnabled(true);
  ASSERT_TRUE(pumpUntil([&] { return ticks() > 0; }, kPatienceMs));
  EXPECT_GE(ticksAtMs[0] - enabledAt, 10.0);
  // It goes on ticking, each tick an interval after the one before.
  ASSERT_TRUE(pumpUntil([&] { return ticks() > 2; }, kPatienceMs));
  EXPECT_GE(ticksAtMs[2] - enabledAt, 30.0);
}

TEST_F(TTimerTest, TicksOnlyWhenEventsAreDispatched) {
  timer.setInterval(10);
  timer.setEnabled(true);
  QThread::msleep(60);
  EXPECT_EQ(ticks(), 0u);
  // Six periods overdue make one tick, not six.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  EXPECT_EQ(ticks(), 1u);
}

TEST_F(TTimerTest, DisablingCancelsTheTickDue) {
  timer.setInterval(10);
  timer.setEnabled(true);
  QThread::msleep(30);  // the tick is overdue but not yet dispatched
  timer.setEnabled(false);
  pumpFor(100);
  EXPECT_EQ(ticks(), 0u);
}

TEST_F(TTimerTest, EnablingAgainStartsAFreshPeriod) {
  timer.setInterval(300);
  timer.setEnabled(true);
  pumpFor(200);
  timer.setEnabled(false);
  const double reenabledAt = nowMs();
  timer.setEnabled(true);
  ASSERT_TRUE(pumpUntil([&] { return ticks() > 0; }, kPatienceMs));
  EXPECT_GE(ticksAtMs[0] - reenabledAt, 300.0);
}

TEST_F(TTimerTest, ChangingTheIntervalOfAnEnabledTimerStartsAFreshPeriod) {
  timer.setInterval(300);
  timer.setEnabled(true);
  pumpFor(200);
  const double changedAt = nowMs();
  timer.setInterval(250);
  ASSERT_TRUE(pumpUntil([&] { return ticks() > 0; }, kPatienceMs));
  // Not at 300 ms from the start, but 250 ms after the change.
  EXPECT_GE(ticksAtMs[0] - changedAt, 250.0);
}

TEST_F(TTimerTest, SettingTheValueItHasChangesNothing) {
  timer.setInterval(1000);
  timer.setEnabled(true);
  QThread::msleep(1100);  // the tick falls due while nothing dispatches
  ASSERT_EQ(ticks(), 0u);
  timer.setEnabled(true);
  timer.setInterval(1000);
  // Still due: the next dispatch delivers it. A restart would have put it a
  // whole period after the repeated settings.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(ticks(), 1u);
}

TEST_F(TTimerTest, HandlerThatRearmsTheTimerGetsTheNewPeriod) {
  // The path label's pattern: each tick disables the timer, sets the
  // longer period and enables it again.
  std::vector<double> handledAt;
  timer.onTimer = [&] {
    ticksAtMs.push_back(nowMs());
    timer.setEnabled(false);
    timer.setInterval(40);
    timer.setEnabled(true);
    handledAt.push_back(nowMs());
  };
  timer.setInterval(10);
  timer.setEnabled(true);
  ASSERT_TRUE(pumpUntil([&] { return ticks() >= 3; }, kPatienceMs));
  EXPECT_GE(ticksAtMs[1] - handledAt[0], 40.0);
  EXPECT_GE(ticksAtMs[2] - handledAt[1], 40.0);
}

TEST_F(TTimerTest, HandlerThatDisablesTheTimerGetsNoMoreTicks) {
  timer.onTimer = [&] {
    ticksAtMs.push_back(nowMs());
    timer.setEnabled(false);
  };
  timer.setInterval(10);
  timer.setEnabled(true);
  ASSERT_TRUE(pumpUntil([&] { return ticks() > 0; }, kPatienceMs));
  pumpFor(100);
  EXPECT_EQ(ticks(), 1u);
}

TEST_F(TTimerTest, IntervalOfZeroGivesNoTicks) {
  timer.setInterval(0);
  timer.setEnabled(true);
  pumpFor(60);
  EXPECT_EQ(ticks(), 0u);
  timer.setInterval(10);
  EXPECT_TRUE(pumpUntil([&] { return ticks() > 0; }, kPatienceMs));
}

class ErrorRecorder : public spanwick::widgets::UiSeam {
 public:
  std::vector<std::u16string> reports;
  void onErrorReport(const std::u16string& text) override { reports.push_back(text); }
};

TEST_F(TTimerTest, ErrorInTheHandlerGoesToTheErrorReport) {
  ErrorRecorder recorder;
  spanwick::widgets::UiSeam* previous = spanwick::widgets::Application::seam();
  spanwick::widgets::Application::setSeam(&recorder);
  timer.onTimer = [&] {
    ticksAtMs.push_back(nowMs());
    throw std::runtime_error("Tick failed");
  };
  timer.setInterval(10);
  timer.setEnabled(true);
  const bool ticked = pumpUntil([&] { return ticks() >= 2; }, kPatienceMs);
  spanwick::widgets::Application::setSeam(previous);
  ASSERT_TRUE(ticked);
  ASSERT_GE(recorder.reports.size(), 2u);
  EXPECT_EQ(recorder.reports[0], u"Tick failed.");
}

}  // namespace
