// The one fixture of the tests that run the built packer as sysops do: each
// test in a temporary directory of real files, with a copy of the test
// suite's fake program, the empty directories "in" and "out" and a
// compress.cfg whose ZIP is a stand-in. The archivers that pack, the
// stand-in or the real zip, are the parameter of the packing tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace pelgrin_testing {

inline const char kUsage[] =
    "Pelgrin V03.06. Addition tool for Brenvask V03.06\r\n\r\n"
    "Usage:\r\n"
    "pelgrin @hobrun.bat [switches]\r\n\r\n"
    "Switches (possible space between switch and parameter):\r\n\r\n"
    "-ccompress.cfg\t\tPathname to archivers' config\r\n"
    "-ntossing.log\t\tLogfile (stdout if no switch)\r\n"
    "-mc:\\dos\\move.exe\tDOS command for move files\r\n"
    "-pc:\\arc\\\t\tParanoic Not search executables in PATH)\r\n"
    "-ss\t\t\tAlternate 'left for future lines' file\r\n"
    "-ee\t\t\tAlternate 'error packing lines' file\r\n"
    "-b120\t\t\tRemove busy flags older than 120 minutes\r\n"
    "-r\t\t\tDelete hobrun.bat, rename s to hobrun.bat on exit\r\n\r\n"
    "Syntax of lines in hobrun.bat see in distributive, pelgrin.bat.\r\n\r\n";

// Stand-ins for archivers that fail: FAIL ends with exit code 1, KILLED is
// killed, MISSING names no program.
inline const char kFailingStandIns[] =
    "Archiver FAIL\r\n"
    "Add fakeprog --exit=1 %a %f\r\n"
    "Ident 0,ffff\r\n"
    "End\r\n"
    "Archiver KILLED\r\n"
    "Add fakeprog --signal=9 %a %f\r\n"
    "Ident 0,fffe\r\n"
    "End\r\n"
    "Archiver MISSING\r\n"
    "Add no-such-archiver %a %f\r\n"
    "Ident 0,fffd\r\n"
    "End\r\n";

// The names stored in a zip bundle, one a line.
inline std::string zip_names(const std::string& bundle) {
  testing_support::RunResult listing = testing_support::run(
      testing_support::tool_path("unzip"), {"unzip", "-Z1", bundle});
  EXPECT_EQ(listing.exit_code, 0) << bundle << listing.err;
  return listing.out;
}

// The text of a packet that write_packet makes at `path` ("DIR/NAME.OUT"):
// one line, the name it is packed under ("NAME.PKT"), after the signature
// that the stand-in ZIP knows its bundles by.
inline std::string packet_text(const std::string& path) {
  std::filesystem::path name = std::filesystem::path(path).filename();
  bool lower = name.extension() == ".out";
  return "PK" + name.replace_extension(lower ? ".pkt" : ".PKT").string() + "\n";
}

inline void write_packet(const std::string& path) {
  testing_support::write_file(path, packet_text(path));
}

// The names of the packets of write_packet in a bundle of the stand-in
// ZIP, one a line: its bundle is the packets' texts one after the other.
inline std::string stand_in_names(const std::string& bundle) {
  std::string text = testing_support::read_file(bundle);
  std::string names;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    names += line.compare(0, 2, "PK") == 0 ? line.substr(2) : line;
    at = end;
  }
  return names;
}

// The archiver ZIP that packs in a test, and how to read its bundles.
struct ZipArchiver {
  const char* command;  // the Add line of compress.cfg
  const char* ident;    // the Ident line of compress.cfg
  // The names of the packets packed into `bundle`, one a line.
  std::string (*names)(const std::string& bundle);
};

// The stand-in appends the packet to the bundle; bundles begin with "PK".
inline const ZipArchiver kStandInZip = {"fakeprog --append %a %f", "0,504b",
                                        stand_in_names};
inline const ZipArchiver kRealZip = {"zip -j -q %a %f", "-22,504b0506",
                                     zip_names};

// Names the parameter in the test list and in failures.
inline void PrintTo(const ZipArchiver& zip, std::ostream* out) {
  *out << zip.command;
}

// A compress.cfg of `zip` and the failing stand-ins.
inline std::string config_of(const ZipArchiver& zip) {
  return std::string("; ZIP and stand-ins that fail\r\n") +
         "Archiver ZIP\r\nAdd " + zip.command + "\r\nIdent " + zip.ident +
         "\r\nEnd\r\n" + kFailingStandIns;
}

// How the example configuration's real archivers check and list out/n.MO0,
// once the packets in/a and in/b are packed there.
struct RealArchiver {
  const char* name;
  std::vector<std::string> test;  // exit code 0 when the bundle is sound
  std::vector<std::string> list;  // prints the stored names
  const char* first;              // the first packet as listed
  const char* second;             // the second packet as listed
};

inline const RealArchiver kZip = {"ZIP",
                                  {"unzip", "-tq", "out/n.MO0"},
                                  {"unzip", "-Z1", "out/n.MO0"},
                                  "a.PKT",
                                  "b.PKT"};
inline const RealArchiver kArj = {"ARJ",
                                  {"arj", "t", "out/n.MO0"},
                                  {"arj", "l", "out/n.MO0"},
                                  "a.PKT",
                                  "b.PKT"};
inline const RealArchiver k7z = {"7Z",
                                 {"7z", "t", "out/n.MO0"},
                                 {"7z", "l", "-ba", "-slt", "out/n.MO0"},
                                 "Path = in/a.PKT",
                                 "Path = in/b.PKT"};

// What the archiver's own check and listing say of out/n.MO0.
struct Inspection {
  int test_exit_code;
  std::string listing;
};

inline Inspection inspect(const RealArchiver& archiver) {
  const std::string program = testing_support::tool_path(archiver.test[0]);
  return {testing_support::run(program, archiver.test).exit_code,
          testing_support::run(program, archiver.list).out};
}

inline bool lists(const Inspection& inspection, const char* name) {
  return inspection.listing.find(name) != std::string::npos;
}

// What text_of gives for a file that is not there, and for a directory.
inline const char kGone[] = "(gone)";
inline const char kDirectory[] = "(a directory)";

// The bytes of the file at `path`, kGone or kDirectory.
inline std::string text_of(const std::string& path) {
  if (!std::filesystem::exists(path)) return kGone;
  if (std::filesystem::is_directory(path)) return kDirectory;
  return testing_support::read_file(path);
}

class PelgrinTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(
        FAKEPROG_PATH,
        std::string("fakeprog") + testing_support::kProgramSuffix);
    std::filesystem::create_directories("in");
    std::filesystem::create_directories("out");
    testing_support::write_file("compress.cfg", config_of(kStandInZip));
  }

  // Runs pelgrin with argument 0 "pelgrin" and `args`.
  testing_support::RunResult pelgrin(const std::vector<std::string>& args) {
    return testing_support::run(PELGRIN_PATH, argv_of(args));
  }

  // Runs a batch of two requests for the archiver ECHO, started by
  // `command`: the packet of the first is missing, the second is packed.
  // Standard output is a pipe here, so it is fully buffered: the packer's
  // own lines must be written out before the archiver starts and writes
  // `said` there.
  void expect_own_lines_before(const std::string& command,
                               const std::string& said) {
    testing_support::write_file(
        "compress.cfg",
        "Archiver ECHO\r\nAdd " + command + "\r\nIdent 0,ffff\r\nEnd\r\n");
    testing_support::write_file("in/p.OUT", "p");
    testing_support::write_file("hobrun.bat",
                                "p in/x out/n out/n.MO0 # ECHO\r\n"
                                "p in/p out/n out/n.MO0 # ECHO\r\n");
    testing_support::RunResult result = pelgrin({"@hobrun.bat"});
    EXPECT_EQ(result.exit_code, 0) << command;
    EXPECT_EQ(result.out,
              "pelgrin: in/x.OUT - Not found file to be sent\r\n"
              "bsy_create() at \"out/n.BSY\"\r\n" +
                  said)
        << command;
  }

  static std::vector<std::string> argv_of(
      const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pelgrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // The example configuration: the real zip, arj and 7z.
  static std::string example_config() {
    std::string text = testing_support::read_file(EXAMPLES_DIR "/compress.cfg");
    EXPECT_NE(text.find("Archiver ZIP"), std::string::npos);
    return text;
  }

  // Empties `dir`, for the next row of a table.
  static void remove_all_in(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
  }

  // The files the packer keeps beside a destination while it works on it:
  // none may stay once a run has ended.
  static void expect_no_work_files(const std::string& destination,
                                   const std::string& row) {
    for (const char* extension : {".snapshot", ".undo", ".BSY", ".bsy"})
      EXPECT_FALSE(testing_support::exists(destination + extension))
          << row << ": " << extension;
  }
};

// The tests that pack, once for each archiver ZIP: each test binary
// instantiates them with the archivers it has at hand.
class PelgrinPackTest : public PelgrinTest,
                        public testing::WithParamInterface<ZipArchiver> {
 protected:
  void SetUp() override {
    PelgrinTest::SetUp();
    testing_support::write_file("compress.cfg", config_of(GetParam()));
  }
  std::string packed_names(const std::string& bundle) {
    return GetParam().names(bundle);
  }
};

}  // namespace pelgrin_testing
