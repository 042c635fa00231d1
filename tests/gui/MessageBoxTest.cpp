// The real message box and error report, without the test seam: owned by
// the main window even when another window is active.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/widgets/qt/Peers.h"
#include "support/FormHarness.h"

namespace spanwick {
namespace {

using widgets::Application;

struct SeenBox {
  bool shown = false;
  QWidget* parent = nullptr;
  bool transientForMain = false;
  Qt::WindowModality modality = Qt::NonModal;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QPoint centre;
};

// Shows a box through `show` and reads it from inside its own modal loop,
// then presses its OK button.
SeenBox showAndRead(const std::function<void()>& show, QWidget* mainWindow) {
  SeenBox seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll.stop();
    seen.shown = true;
    seen.parent = box->parentWidget();
    seen.transientForMain = box->windowHandle() && box->windowHandle()->transientParent() ==
                                                       mainWindow->windowHandle();
    seen.modality = box->windowModality();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.centre = box->frameGeometry().center();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  show();
  return seen;
}

TEST(MessageBox, OwnedByTheMainWindowWhileAnotherWindowIsActive) {
  test::FormHarness h;
  h.fs.mount("/t", test::dir("t", {test::file("a")}));
  TForm1& form = h.create();
  form.move(100, 100);
  form.show();
  QWidget& f = widgets::qt::widgetOf<QWidget>(form);
  QWidget elsewhere;  // the application the user went to meanwhile
  elsewhere.setGeometry(1200, 700, 200, 100);
  elsewhere.show();
  QApplication::setActiveWindow(&elsewhere);
  ASSERT_EQ(QApplication::activeWindow(), &elsewhere);
  Application::setSeam(nullptr);  // the real boxes from here on

  const struct {
    const char* name;
    std::function<void()> show;
    QMessageBox::Icon icon;
    QString text;
  } cases[] = {
      {"message", [] { Application::showMessage(u"Found 1\rsecond line"); }, QMessageBox::NoIcon,
       "Found 1\nsecond line"},
      {"error report", [] { Application::showErrorReport(u"Out of memory"); },
       QMessageBox::Critical, "Out of memory."},
      {"a refused threshold through the window",
       [&] {
         form.EditFILE_NAME_LENGTH_SETTING->setText(u"4 2");
         form.ButtonFIND_FILE_NAME_LENGTH->click();
       },
       QMessageBox::NoIcon, "\"4 2\" is not a valid number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SeenBox seen = showAndRead(c.show, &f);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, &f);
    EXPECT_TRUE(seen.transientForMain);
    EXPECT_NE(seen.modality, Qt::NonModal);
    EXPECT_EQ(seen.title.toStdString(), "Spanwick");
    EXPECT_EQ(seen.text.toStdString(), c.text.toStdString());
    EXPECT_EQ(seen.icon, c.icon);
    // Centred on the main window, not on the active one.
    EXPECT_LT((seen.centre - f.frameGeometry().center()).manhattanLength(), 40);
  }
}

}  // namespace
}  // namespace spanwick
