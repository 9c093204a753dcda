// The profile's Jobs key: how many build workers the wizard asks for; and
// its [Sign] Key: the secret key that signs every package it builds; and
// [Sign] PublicKey, which the package window checks signatures with.
#include <gtest/gtest.h>

#include "ui/profile/wizard_profile.h"
#include "platform/ini_profile.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

TEST(WizardProfile, JobsIsReadAsACountWithZeroForAutomatic) {
  struct Case {
    const char* text;
    unsigned jobs;
  } const cases[] = {
      {"[IDE]\r\nWidth=600\r\n", 0},  // absent
      {"[IDE]\r\nJobs=3\r\n", 3},
      {"[IDE]\r\nJobs=0\r\n", 0},
      {"[IDE]\r\nJobs=-2\r\n", 0},
      {"[IDE]\r\nJobs=many\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CIniProfile ini;
    ini.LoadText(c.text);
    EXPECT_EQ(ReadWizardProfile(ini, 100, 100, [](const std::string&) { return true; }).jobs, c.jobs);
  }
}

TEST(WizardProfile, JobsSurvivesTheRewriteAndIsLeftOutWhenAutomatic) {
  TempDir dir;
  const std::string path = dir / "QORV.INI";
  for (unsigned jobs : {0u, 4u}) {
    SCOPED_TRACE(jobs);
    WizardProfile p;
    p.jobs = jobs;
    ASSERT_TRUE(WriteWizardProfile(path, p, [](const std::string&) { return true; }).ok());
    EXPECT_EQ(ReadFileBytes(path).find("Jobs=") != std::string::npos, jobs != 0);
    CIniProfile ini(path);
    ASSERT_TRUE(ini.Load().ok());
    EXPECT_EQ(ReadWizardProfile(ini, 100, 100, [](const std::string&) { return true; }).jobs, jobs);
  }
}

TEST(WizardProfile, CacheIsOnUnlessZeroAndOnlyAnOffIsWritten) {
  struct Case {
    const char* text;
    bool cache;
  } const cases[] = {
      {"[IDE]\r\nWidth=600\r\n", true},  // absent
      {"[IDE]\r\nCache=0\r\n", false},
      {"[IDE]\r\nCache=1\r\n", true},
  };
  TempDir dir;
  const std::string path = dir / "QORV.INI";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CIniProfile ini;
    ini.LoadText(c.text);
    const WizardProfile read = ReadWizardProfile(ini, 100, 100, [](const std::string&) { return true; });
    EXPECT_EQ(read.cache, c.cache);
    ASSERT_TRUE(WriteWizardProfile(path, read, [](const std::string&) { return true; }).ok());
    EXPECT_EQ(ReadFileBytes(path).find("Cache=0") != std::string::npos, !c.cache);
    CIniProfile again(path);
    ASSERT_TRUE(again.Load().ok());
    EXPECT_EQ(ReadWizardProfile(again, 100, 100, [](const std::string&) { return true; }).cache, c.cache);
  }
}

TEST(WizardProfile, CacheUrlSurvivesTheRewriteAndIsLeftOutWhenNone) {
  TempDir dir;
  const std::string path = dir / "QORV.INI";
  for (const std::string url : {"", "http://cache.lan:8080", "https://ci:secret@cache.example/team/"}) {
    SCOPED_TRACE(url);
    WizardProfile profile;
    profile.cacheUrl = url;
    ASSERT_TRUE(WriteWizardProfile(path, profile, [](const std::string&) { return true; }).ok());
    EXPECT_EQ(ReadFileBytes(path).find("CacheUrl=") != std::string::npos, !url.empty());
    CIniProfile again(path);
    ASSERT_TRUE(again.Load().ok());
    EXPECT_EQ(ReadWizardProfile(again, 100, 100, [](const std::string&) { return true; }).cacheUrl, url);
  }
}

TEST(WizardProfile, SignKeySurvivesTheRewriteAndIsLeftOutWhenNone) {
  TempDir dir;
  const std::string path = dir / "QORV.INI";
  for (const std::string key : {"", "/home/me/.config/qorv/qorv.key", "/keys/with space/r\u00e9lease.key"}) {
    SCOPED_TRACE(key);
    WizardProfile p;
    p.signKey = key;
    ASSERT_TRUE(WriteWizardProfile(path, p, [](const std::string&) { return true; }).ok());
    EXPECT_EQ(ReadFileBytes(path).find("[Sign]") != std::string::npos, !key.empty());
    CIniProfile ini(path);
    ASSERT_TRUE(ini.Load().ok());
    EXPECT_EQ(ReadWizardProfile(ini, 100, 100, [](const std::string&) { return true; }).signKey, key);
  }
}

TEST(WizardProfile, PublicKeySurvivesTheRewriteBesideTheSigningKey) {
  TempDir dir;
  const std::string path = dir / "QORV.INI";
  const struct {
    const char* key;
    const char* publicKey;
  } cases[] = {
      {"", "/home/me/.config/qorv/qorv.pub"},
      {"/keys/release.key", "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"},
      {"/keys/release.key", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publicKey);
    WizardProfile p;
    p.signKey = c.key;
    p.publicKey = c.publicKey;
    ASSERT_TRUE(WriteWizardProfile(path, p, [](const std::string&) { return true; }).ok());
    EXPECT_EQ(ReadFileBytes(path).find("PublicKey=") != std::string::npos, *c.publicKey != '\0');
    CIniProfile ini(path);
    ASSERT_TRUE(ini.Load().ok());
    const WizardProfile read = ReadWizardProfile(ini, 100, 100, [](const std::string&) { return true; });
    EXPECT_EQ(read.publicKey, c.publicKey);
    EXPECT_EQ(read.signKey, c.key);
  }
}

}  // namespace
}  // namespace qorv::test
