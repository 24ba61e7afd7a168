/*
 * Exercises the local steps of a self-update by direct calls, with no server: finding a digest in
 * a checksum list, verifying the list's signature, reading the release key's text, formatting
 * errors and starting the installer. Signatures come from key pairs generated during the run. The
 * installer is a small shell script in a temporary folder, which reports its arguments and working
 * folder back through a file that the test polls.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/log_capture.hpp"
#include "update/self_update.hpp"
#include "tests/update/signing_key.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

constexpr std::string_view DIGEST_A = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";  // "test"

TEST(Sha256Sums, UsableLinesAndTheFirstMatch) {
  const std::string upper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  // `other` is a well-formed digest too, so the row with two lines for the same name shows which
  // of them was taken.
  const std::string a(DIGEST_A), other(64, 'e');
  // A usable line is 64 hex digits, a space, a mode character (space or `*`) and the exact name;
  // the digest comes back in lower case. In the last two rows, two spaces leave an empty name that
  // matches "", while one space leaves no mode character.
  const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
      {a + "  setup.exe\n", "setup.exe", a},
      {a + " *setup.exe", "setup.exe", a},                      // binary mode, no line end
      {upper + "  setup.exe\r\r\n", "setup.exe", a},            // CR LF, upper case
      {a + " setup.exe\n", "setup.exe", std::nullopt},          // no mode character
      {a + "  setup.exe.bak\n", "setup.exe", std::nullopt},     // the whole name
      {a + "  Setup.exe\n", "setup.exe", std::nullopt},
      {"g" + a.substr(1) + "  setup.exe\n", "setup.exe", std::nullopt},
      {a.substr(1) + "  setup.exe\n", "setup.exe", std::nullopt},  // 63 digits
      {other + "  setup.exe\n" + a + "  setup.exe\n", "setup.exe", other},
      {"junk\n\n" + a + "  x y.exe\n", "x y.exe", a},
      {a + "  ", "", a},
      {a + " ", "", std::nullopt},
  };
  for (const auto& [sums, name, digest] : cases) EXPECT_EQ(sha256sums_lookup(sums, name), digest) << sums;
}

TEST(SelfUpdateError, DebugForm) {
  using K = SelfUpdateError::Kind;
  const std::pair<SelfUpdateError, std::string> cases[] = {
      {{K::Sums, ""}, "Sums"},
      {{K::Hash, ""}, "Hash"},
      {{K::Signature, ""}, "Signature"},
      {{K::Network, "900 of 1000 bytes"}, "Network(\"900 of 1000 bytes\")"},
      {{K::Install, "say \"hi\"\\\n\x01"}, "Install(\"say \\\"hi\\\"\\\\\\n\\u{1}\")"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.debug(), text);
}

using testkeys::SigningKey;

// Returns a view, not a copy. A temporary such as `sums + "\n"` lives until the end of the full
// expression, which covers the call it is passed to.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SumsSignature, VerifiesTheExactBytesWithTheKey) {
  const SigningKey k, other;
  const std::string sums = std::string(DIGEST_A) + "  setup.exe\n";
  const std::string sig = k.sign(sums);
  EXPECT_TRUE(verify_sums_signature(bytes_of(sums), bytes_of(sig), k.public_key()));
  EXPECT_FALSE(verify_sums_signature(bytes_of(sums + "\n"), bytes_of(sig), k.public_key()));
  EXPECT_FALSE(verify_sums_signature(bytes_of(sums), bytes_of(sig), other.public_key()));
  // An Ed25519 signature is 64 bytes long, so 63 must be refused.
  EXPECT_FALSE(verify_sums_signature(bytes_of(sums), bytes_of(sig.substr(0, 63)), k.public_key()));
  std::string flipped = sig;
  flipped[10] ^= 1;
  EXPECT_FALSE(verify_sums_signature(bytes_of(sums), bytes_of(flipped), k.public_key()));
}

TEST(ReleaseKeyText, SixtyFourHexDigitsOnly) {
  EXPECT_TRUE(parse_release_key(std::string(64, 'A')));
  EXPECT_FALSE(parse_release_key(""));
  EXPECT_FALSE(parse_release_key(std::string(63, 'a')));
  EXPECT_FALSE(parse_release_key(std::string(63, 'a') + "g"));
  EXPECT_FALSE(release_signing_key());  // a default build has none
}

TEST(StartInstaller, RunsTheFileWithItsArgumentsInItsFolder) {
  testing::TempDir dir("installer");
  const auto script = dir / "setup.exe";
  const auto record = dir / "record.txt";
  {
    // The inner scope closes the stream before the script is started; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream out(script);
    // The script writes to a `.part` file and renames it, so the polling loop can't read a
    // half-written line.
    out << "#!/bin/sh\necho \"$1 $2 $(pwd)\" > " << record.string() << ".part\nmv " << record.string()
        << ".part " << record.string() << "\n";
  }
  ::chmod(script.c_str(), 0755);
  ASSERT_EQ(start_installer(script), std::nullopt);
  std::string line;
  // A successful start doesn't mean the script has finished, so the record is polled up to 500
  // times at 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && line.empty(); ++i) {
    std::ifstream in(record);
    std::getline(in, line);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The path is made canonical because `pwd` may print the temporary folder with its symbolic
  // links resolved.
  EXPECT_EQ(line, "/S /UPDATE " + std::filesystem::canonical(dir.path()).string());
  const auto err = start_installer(dir / "missing.exe");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("No such file"), std::string::npos) << *err;
}

}  // namespace
}  // namespace velk
