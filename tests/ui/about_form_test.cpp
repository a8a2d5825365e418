#include "ui/about_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <ostream>

#include "ui/pictures.h"

namespace pingard {
namespace {

struct AboutCase {
  const char* Name;
  Edition (*Make)();
  QSize Size;
  std::vector<std::pair<const char*, const char*>> Lines;  // object name, text
  bool Logo;
};

void PrintTo(const AboutCase& c, std::ostream* os) {
  *os << c.Name;
}

class AboutFormTest : public testing::TestWithParam<AboutCase> {};

TEST_P(AboutFormTest, ShowsTheEditionsLines) {
  const AboutCase& c = GetParam();
  TAboutForm about(c.Make());
  EXPECT_EQ(about.windowTitle().toStdString(), "O programu");
  EXPECT_EQ(about.size(), c.Size);
  for (const auto& [name, text] : c.Lines) {
    const auto* label = about.findChild<QLabel*>(QLatin1String(name));
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->text().toStdString(), text) << name;
  }
  EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Logo")) != nullptr, c.Logo);
  EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("BuildDate")) != nullptr, c.Logo);
}

INSTANTIATE_TEST_SUITE_P(Editions, AboutFormTest,
                         testing::Values(AboutCase{"Edition104",
                                                   &Edition104,
                                                   QSize(194, 149),
                                                   {{"ProductName", "Kelvra Pingard"},
                                                    {"Version", "verze 1.04"},
                                                    {"Publisher", "© 2003 Kelvra"},
                                                    {"Web", "www.kelvra.example"},
                                                    {"Email", "email: info@kelvra.example"}},
                                                   false},
                                         AboutCase{"Edition10",
                                                   &Edition10,
                                                   QSize(194, 220),
                                                   {{"ProductName", "Kelvra Pingard"},
                                                    {"Version", "verze 1.0"},
                                                    {"BuildDate", "datum kompilace: 9.5.2003"},
                                                    {"Publisher", "© 2003 Kelvra"},
                                                    {"Web", "www: www.kelvra.example"},
                                                    {"Email", "email: info@kelvra.example"}},
                                                   true}),
                         [](const testing::TestParamInfo<AboutCase>& p) { return p.param.Name; });

struct KeyCase {
  const char* Name;
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
  QDialog::DialogCode Result;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.Name;
}

class AboutKeysTest : public testing::TestWithParam<KeyCase> {};

// As the main window opens it: modal, in its own event loop. The key is
// handled before the close that follows it in the queue, so a box it closed
// would be gone by then.
TEST_P(AboutKeysTest, EscAndEnterLeaveTheModalBoxOpen) {
  const KeyCase& c = GetParam();
  TAboutForm about(Edition104());
  bool pressed = false;
  bool openAfterKey = false;
  QTimer::singleShot(0, &about, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != &about) return;
    pressed = true;
    QTest::keyClick(modal, c.Key, c.Modifiers);
    QTimer::singleShot(0, &about, [&] {
      openAfterKey = about.isVisible();
      // The caption's close button.
      about.close();
    });
  });
  const int result = about.exec();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(openAfterKey);
  EXPECT_EQ(result, c.Result);
  EXPECT_FALSE(about.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AboutKeysTest,
    testing::Values(KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
                    KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, QDialog::Rejected},
                    KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, QDialog::Rejected},
                    KeyCase{"ShiftEscape", Qt::Key_Escape, Qt::ShiftModifier, QDialog::Rejected}),
    [](const testing::TestParamInfo<KeyCase>& p) { return p.param.Name; });

TEST(AboutFormKeysTest, OtherKeysAndShiftReturnLeaveItOpenAndTheCloseButtonClosesIt) {
  TAboutForm about(Edition104());
  about.show();
  QTest::keyClick(&about, Qt::Key_A);
  QTest::keyClick(&about, Qt::Key_Space);
  QTest::keyClick(&about, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_TRUE(about.isVisible());
  // The caption's close button (and Alt+F4, which the window manager turns
  // into the same close request) closes it.
  about.close();
  EXPECT_FALSE(about.isVisible());
}

TEST(PicturesTest, LogoAndBannerHaveTheirSizesAndTheLogoATransparentGround) {
  const QImage logo = LogoPicture().toImage();
  EXPECT_EQ(logo.size(), QSize(170, 73));
  // Drawn transparent: the colour of the bottom-left pixel is the ground.
  EXPECT_EQ(qAlpha(logo.pixel(0, 72)), 0);
  EXPECT_EQ(BannerPicture().size(), QSize(268, 69));
  EXPECT_EQ(qAlpha(BannerPicture().toImage().pixel(0, 68)), 255);
}

}  // namespace
}  // namespace pingard
