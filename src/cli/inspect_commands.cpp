// list, verify and extract: the package inspector.
#include <cctype>
#include <cstdio>
#include <ostream>

#include "cli/command.h"
#include "cli/interrupt_scope.h"
#include "cli/json_writer.h"
#include "cli/option_parser.h"
#include "cli/public_key_argument.h"
#include "package/names/display_path.h"
#include "package/read/extract_selection.h"
#include "package/read/package_kind.h"
#include "package/read/package_extractor.h"
#include "package/read/package_reader.h"
#include "package/read/package_verifier.h"
#include "package/signing/signature_check.h"
#include "package/signing/signing_files.h"
#include "package/project/source_list.h"
#include "platform/file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv::cli {
namespace {

// ls -h style: 1023, 1.0K, 15K, 2.5M.
std::string HumanSize(uint64_t bytes) {
  // These are the units after bytes; T is the last, so larger sizes keep counting in T.
  static const char kUnits[] = "KMGT";
  // Below 1024 the exact count is printed with no unit, e.g. "1023".
  if (bytes < 1024) return std::to_string(bytes);
  double value = double(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits - 1) value /= 1024, ++unit;
  char text[32];
  // One decimal below 10 and none from 10 on: 1024 gives "1.0K" and 15360 gives "15K".
  std::snprintf(text, sizeof text, value < 10 ? "%.1f%c" : "%.0f%c", value, kUnits[unit]);
  return text;
}

// Totals from the counting pass; bytes adds the sizes of file records only.
struct ListTotals {
  uint64_t files = 0, folders = 0, bytes = 0;
};

// Reads every record once without printing, so that a damaged index is found
// before the first line of a document goes out.
Result<ListTotals> CountRecords(CPackageReader& reader) {
  ListTotals totals;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    if (rec.folder) {
      ++totals.folders;
    } else {
      ++totals.files;
      // The byte total adds the sizes that the records give, not the space the blocks take in the
      // package.
      totals.bytes += rec.size;
    }
    // Returning true continues the walk, so every record is counted unless the reader fails.
    return true;
  });
  // The failing Status of the walk becomes the error of the Result, and no totals are returned.
  if (!walked) return walked;
  return totals;
}

void PrintTextRecord(const PackageRecord& rec, bool human, std::ostream& out) {
  // Names are stored as UTF-16 in the record and turned into UTF-8 before DisplayPath escapes them
  // for the terminal.
  const std::string name = Utf16ToUtf8(rec.name);
  if (rec.folder) {
    // A folder shows a dash in the size and time columns, padded to the widths of a file line, so
    // that the names line up in one column.
    out << "folder " << std::string(12, ' ') << "-  " << std::string(19, ' ') << "-  " << DisplayPath(name) << "\n";
    return;
  }
  const std::string size = human ? HumanSize(rec.size) : std::to_string(rec.size);
  // Sizes are right-aligned in 13 columns; a longer size pushes the line to the right rather than
  // being cut.
  out << "file   " << std::string(size.size() < 13 ? 13 - size.size() : 0, ' ') << size << "  "
      << FormatIsoUtc(rec.modified) << "  " << DisplayPath(name) << "\n";
}

void PrintJsonRecord(const PackageRecord& rec, bool first, std::ostream& out) {
  // The comma goes before each record except the first, so the entries array never ends in a
  // trailing comma.
  out << (first ? "" : ",") << "\n  {\"name\": " << JsonString(Utf16ToUtf8(rec.name))
      << ", \"folder\": " << (rec.folder ? "true" : "false");
  if (rec.folder) {
    // A folder has no bytes of its own, so its offset, size and modified are null rather than
    // zero.
    out << ", \"offset\": null, \"size\": null, \"modified\": null}";
  } else {
    out << ", \"offset\": " << rec.offset << ", \"size\": " << rec.size
        << ", \"modified\": " << JsonString(FormatIsoUtc(rec.modified)) << "}";
  }
}

// The static List reads the index twice: once to count and find damage, then once to print, one
// record at a time.
class ListCommand : public Command {
 public:
  // The header, the records and the totals; nothing when the index is damaged.
  static Status List(const std::string& path, bool json, bool human, std::ostream& out) {
    Result<CPackageReader> opened = CPackageReader::Open(path);
    if (!opened) return opened.error();
    CPackageReader& reader = *opened;
    // The identifier is read before anything is printed, so failing here leaves out empty.
    const Result<std::string> id = reader.Identifier();
    if (!id) return id.error();
    const std::string kind = PackageKindOf(reader);
    // The counting walk runs before the header, so a damaged index returns an error while out
    // still holds nothing.
    const Result<ListTotals> counted = CountRecords(reader);
    if (!counted) return counted.error();
    const ListTotals& totals = *counted;
    // Records are printed as they are read, so a long index never sits in memory.
    if (json) {
      // The totals from the first walk go into the header, so the JSON object gives them before
      // its entries.
      out << "{\"kind\": " << JsonString(kind) << ", \"prefix_length\": " << reader.PrefixLength()
          << ", \"index_offset\": " << reader.IndexOffset() << ", \"identifier\": " << JsonString(*id)
          << ", \"files\": " << totals.files << ", \"folders\": " << totals.folders
          << ", \"bytes\": " << totals.bytes << ", \"entries\": [";
    } else {
      out << "kind:          " << kind << "\nprefix length: " << reader.PrefixLength()
          << "\nindex offset:  " << reader.IndexOffset() << "\nidentifier:    " << *id << "\n";
    }
    bool first = true;
    // This second walk prints; first tells each JSON record whether a comma is due.
    const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
      json ? PrintJsonRecord(rec, first, out) : PrintTextRecord(rec, human, out);
      first = false;
      return true;
    });
    // A failure on this second walk returns after records have been printed, for example when the
    // file changed between the two walks.
    if (!walked) return walked;
    if (json) {
      // An empty package closes the array on one line, giving "entries": []}.
      out << (first ? "]}\n" : "\n]}\n");
    } else {
      // The text totals repeat the counts from the first walk; with -h the byte total is also
      // shown through HumanSize.
      out << "total: " << totals.files << " files, " << totals.folders << " folders, "
          << (human ? HumanSize(totals.bytes) : std::to_string(totals.bytes)) << " bytes\n";
    }
    return Status::Success();
  }

  std::string Name() const override { return "list"; }
  std::string Description() const override { return "list the records of a package"; }
  std::vector<OptionSpec> Options() const override {
    return {{"-h", {}, "sizes in K, M, G (powers of 1024), as ls -h"},
            {"--json", {},
             "prints {kind, prefix_length, index_offset, identifier, files, folders,\n"
             "bytes, entries: [{name, folder, offset, size, modified}]}; a folder's\n"
             "offset, size and modified are null. A damaged package prints no\n"
             "part of the object, only the error on stderr."}};
  }
  CommandHelp Help() const override {
    return {.head = "Usage: qorv-pack list PACKAGE [-h] [--json]\n\n"
                    "Prints the package kind, the prefix length, the index offset and the package\n"
                    "identifier, then one line per record: kind, size in bytes, modified time (UTC)\n"
                    "and name (C0 controls and bytes that are not UTF-8 shown as \\xHH, C1 controls\n"
                    "and bidirectional marks as \\uHHHH), and a totals line. The kind is read from\n"
                    "the prefix: an Application\n"
                    "starts with its runtime stub, a Library with random bytes.\n",
            .column = 10,
            .tail = "\nExit status: 0 listed, 1 the package is damaged or unreadable, 2 usage error.\n"};
  }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    if (parsed.positionals.size() != 1) return UsageError("give exactly one package", err);
    const std::string& path = parsed.positionals[0];
    // -h here is list's own option for human sizes; the base does not treat it as help because
    // list declares it.
    const bool json = parsed.Has("--json"), human = parsed.Has("-h");
    if (const Status listed = List(path, json, human, out); !listed) {
      // out is flushed first, so that anything already printed on out appears before the error
      // line.
      out.flush();
      err << "qorv-pack list: " << path << ": " << listed.message << "\n";
      return kExitFailed;
    }
    return kExitOk;
  }
};

// Upper and lower case alike, so that an identifier typed by hand matches.
bool SameIdentifier(std::string_view a, std::string_view b) {
  // Identifiers of different length never match, which also keeps the loop below within both
  // strings.
  if (a.size() != b.size()) return false;
  // toupper is given an unsigned char value, because a negative char lies outside the range it
  // accepts.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const char kVerifyHead[] =
    "Usage: qorv-pack verify PACKAGE [--identifier ID] [--pubkey FILE|KEY [--signature FILE]]\n"
    "                        [--json] [--jobs N]\n\n"
    "Decodes the index and every block and checks the layout: the trailer and its\n"
    "magic, the salt at the head of the index, blocks back to back, each block\n"
    "inflating to exactly the size its record gives and ending in its closing zero\n"
    "byte, and the index ending where the trailer starts. Prints the package\n"
    "identifier.\n\n"
    "The format carries no checksum: without --identifier or --pubkey, verify checks\n"
    "structure and decoding but cannot detect changed content. With --identifier,\n"
    "the package must also have that identifier (the one its build printed; case is\n"
    "ignored), which covers every byte after the salt. With --pubkey, the package's\n"
    "minisign signature (PACKAGE.minisig, from qorv-pack sign or minisign -S) must\n"
    "be valid for that public key, which covers every byte of the file.\n\n";

const char kVerifyTail[] =
    "\nExit status: 0 well formed (and the identifier matches, and the signature is\n"
    "valid), 1 damaged, a different identifier, a missing signature, or one that\n"
    "does not match (the reason is printed), 2 usage error.\n";

// Adds whether a check was made at all, so the JSON can print null when --pubkey was absent
// instead of reporting an invalid signature.
struct SignatureOutcome : SignatureCheck {
  bool checked = false;  // --pubkey was given
};

SignatureOutcome CheckPackageSignature(const std::string& package, const std::string& pubkey,
                                       const std::string& signaturePath) {
  SignatureOutcome outcome;
  // Assigning through the base reference fills the inherited fields; checked is left for the next
  // line to set.
  static_cast<SignatureCheck&>(outcome) = CheckSignatureWith(package, signaturePath, ReadPublicKeyArgument(pubkey));
  outcome.checked = true;
  return outcome;
}

// error holds the one reason for exit status 1, so ok is true exactly when error is empty.
void PrintVerifyJson(const std::string& path, const VerifyResult& r, const std::string& error,
                     const SignatureOutcome& sig, std::ostream& out) {
  // An empty identifier or error means there is none and is written as null.
  const auto stringOrNull = [](const std::string& text) { return text.empty() ? "null" : JsonString(text); };
  out << "{\"package\": " << JsonString(path) << ", \"identifier\": " << stringOrNull(r.identifier)
      << ", \"ok\": " << (error.empty() ? "true" : "false") << ", \"files\": " << r.files
      << ", \"folders\": " << r.folders << ", \"error\": " << stringOrNull(error) << ", \"signature\": ";
  // Without --pubkey, signature is null and the object closes at once.
  if (!sig.checked) {
    out << "null}\n";
    return;
  }
  // A comment is the signer's only when the signature is valid; anyone can
  // write another beside a broken one.
  out << "{\"key_id\": " << stringOrNull(sig.keyId) << ", \"trusted_comment\": "
      << (sig.valid ? JsonString(sig.trustedComment) : "null")
      << ", \"valid\": " << (sig.valid ? "true" : "false") << "}}\n";
}

// Runs the structural check, then the identifier comparison, then the signature check. Their
// outcome is gathered in one error string that decides the exit status and the JSON ok field.
class VerifyCommand : public Command {
 public:
  std::string Name() const override { return "verify"; }
  std::string Description() const override { return "check that a package is well formed (and signed)"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--identifier", "ID", "fail unless the package's identifier is ID"},
            {"--pubkey", "FILE|KEY", "the public key: a minisign .pub file, or its key line"},
            {"--signature", "FILE", "the signature (default: PACKAGE.minisig); needs --pubkey"},
            {"--json", {},
             "print one JSON object: package, identifier, ok, files,\n"
             "folders, error and signature ({key_id, trusted_comment,\n"
             "valid}, or null without --pubkey; trusted_comment is null\n"
             "unless the signature is valid)"},
            {"--jobs", "N",
             "check N blocks at a time (default: one per online processor;\n"
             "at most 8 per processor)"}};
  }
  CommandHelp Help() const override { return {.head = kVerifyHead, .column = 19, .tail = kVerifyTail}; }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    if (parsed.positionals.size() != 1) return UsageError("give exactly one package", err);
    // --signature alone names a file with no key to check it against, so it is refused as a usage
    // error before the package is read.
    if (parsed.Has("--signature") && !parsed.Has("--pubkey")) return UsageError("--signature needs --pubkey", err);
    VerifyOptions verify;
    if (const std::string jobs = ParseJobs(parsed, verify.jobs); !jobs.empty()) return UsageError(jobs, err);
    const std::string& path = parsed.positionals[0];
    const bool json = parsed.Has("--json");
    const VerifyResult r = VerifyPackage(path, verify);
    std::string error;
    // Only the first problem becomes error: a damaged package first, then a different identifier,
    // then the signature.
    if (!r.ok()) {
      error = path + ": " + r.status.message;
    } else if (parsed.Has("--identifier") && !SameIdentifier(r.identifier, parsed.Value("--identifier"))) {
      error = path + ": the identifier is " + r.identifier + ", not " + parsed.Value("--identifier");
    }
    SignatureOutcome sig;
    if (parsed.Has("--pubkey")) {
      // The signature is checked even when the package is damaged, so the JSON can still report
      // it; its failure only becomes error when nothing failed before it.
      sig = CheckPackageSignature(path, parsed.Value("--pubkey"),
                                  parsed.Value("--signature", minisign::SignaturePathFor(path)));
      if (error.empty() && !sig.status.ok()) error = sig.status.Describe();
    }
    if (json) {
      PrintVerifyJson(path, r, error, sig, out);
      // In JSON mode no line goes to err, so stdout carries the whole outcome and the status is 1
      // for any error.
      return error.empty() ? kExitOk : kExitFailed;
    }
    // The identifier goes to stdout even when a later check fails, so it is seen next to the
    // reason.
    if (!r.identifier.empty()) out << "identifier: " << r.identifier << "\n";
    if (!error.empty()) {
      out.flush();
      err << "qorv-pack verify: " << error << "\n";
      // A signature failure that is not the first error is printed as a second line; comparing the
      // Describe texts keeps the same text from being printed twice.
      if (!sig.status.ok() && sig.status.Describe() != error)
        err << "qorv-pack verify: " << sig.status.Describe() << "\n";
      return kExitFailed;
    }
    // The key ID and trusted comment are shown only after every check passed, so a comment from an
    // invalid signature never appears.
    if (sig.checked) {
      out << "signature: valid (key ID " << sig.keyId << ")\n"
          << "trusted comment: " << DisplayText(sig.trustedComment) << "\n";
    }
    out << "ok: " << r.files << " files, " << r.folders << " folders\n";
    return kExitOk;
  }
};

const char kExtractHead[] =
    "Usage: qorv-pack extract PACKAGE DIR [NAME]... [--force] [--sync] [--jobs N]\n"
    "       qorv-pack extract PACKAGE --stdout NAME\n\n"
    "Writes the folders and files of the package below DIR (created if missing) and\n"
    "restores the modification times; with NAMEs, only those entries (a folder with\n"
    "everything below it). A NAME is the name list shows, with '/' or '\\' between\n"
    "its parts; case is ignored for A-Z. The whole package is checked first (names and\n"
    "layout, as verify does): a name that would reach outside DIR (a \"..\" component,\n"
    "an absolute path, a link on the way), holds a control character or a part over\n"
    "255 bytes, is a path over 4095 bytes, or repeats another name (or lies below a\n"
    "file) is refused before any file is put into place. Blocks are decoded once,\n"
    "on one worker per processor, into a temporary folder inside DIR, and renamed\n"
    "into place only once every block checked out, so a file replaced with --force\n"
    "is never written through and stays as it was when extraction fails or is\n"
    "stopped (Ctrl-C). The package itself is never replaced.\n\n"
    "An existing file is never overwritten without --force: extract names it, writes\n"
    "nothing and exits 1; a file that appears while extract runs is not replaced\n"
    "either. Folders are never entered through a symbolic link (\"a symbolic link is\n"
    "in the way\"). Success is reported once everything written is on disk (one sync\n"
    "of DIR's file system at the end).\n\n";

const char kExtractTail[] =
    "\nExit status: 0 extracted, 1 damaged package, unsafe name, a NAME the package does\n"
    "not hold, an existing file without --force, or a write error; 2 usage error.\n";

// Has two modes: copying one file entry to stdout, or writing the whole package or the chosen
// NAMEs below DIR, with every NAME checked before anything is written.
class ExtractCommand : public Command {
 public:
  std::string Name() const override { return "extract"; }
  std::string Description() const override { return "write the folders and files of a package below DIR"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--force", {}, "replace files that exist below DIR"},
            {"--sync", {}, "flush each file to disk as it is put into place instead"},
            {"--jobs", "N",
             "decode N blocks at a time (default: one per online processor;\n"
             "at most 8 per processor)"},
            {"--stdout", "NAME", "write the bytes of the file entry NAME to stdout, nothing else"}};
  }
  CommandHelp Help() const override { return {.head = kExtractHead, .column = 17, .tail = kExtractTail}; }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    const bool toStdout = parsed.Has("--stdout");
    // With --stdout only the package is allowed, so the one entry is named through --stdout's
    // value rather than as a positional.
    if (toStdout && parsed.positionals.size() != 1) return UsageError("--stdout takes a package and no DIR", err);
    if (!toStdout && parsed.positionals.size() < 2) return UsageError("give a package and a folder", err);
    ExtractOptions options;
    if (const std::string jobs = ParseJobs(parsed, options.jobs); !jobs.empty()) return UsageError(jobs, err);
    const std::string& package = parsed.positionals[0];
    // A Status that names no path is reported against the package.
    auto failed = [&](const Status& why) {
      err << "qorv-pack extract: " << (why.path.empty() ? package : why.path) << ": " << why.message << "\n";
      return kExitFailed;
    };
    // The --stdout path sets up no interrupt scope and no NAME matching; bytes are written to out
    // as the callback receives them.
    if (toStdout) {
      const Result<uint64_t> written =
          ExtractEntryTo(package, parsed.Value("--stdout"),
                         [&](const uint8_t* p, size_t n) { out.write(reinterpret_cast<const char*>(p), std::streamsize(n)); });
      return written ? kExitOk : failed(written.error());
    }
    const std::string& dir = parsed.positionals[1];
    // Every pass, the checks before writing too, stops on Ctrl-C.
    InterruptScope interrupts;
    auto stop = [] { return InterruptScope::Requested(); };
    // Every positional after the package and DIR is a NAME.
    CEntrySelection selection({parsed.positionals.begin() + 2, parsed.positionals.end()});
    // All NAMEs are checked before anything is written, so one name that the package lacks stops
    // the extraction with no file touched.
    const Result<std::vector<std::string>> unmatched = UnmatchedNames(package, selection, stop);
    if (!unmatched) return failed(unmatched.error());
    // Every unmatched name is reported, not only the first.
    for (const std::string& name : *unmatched) err << "qorv-pack extract: the package holds no \"" << name << "\"\n";
    if (!unmatched->empty()) return kExitFailed;
    options.stopRequested = stop;
    // The lambda holds selection by reference; selection lives until Run returns, which is after
    // ExtractPackage finishes.
    options.wanted = [&selection](const std::string& rel) { return selection.Wanted(rel); };
    options.replaceExisting = parsed.Has("--force");
    options.syncEachFile = parsed.Has("--sync");
    // This is called for each existing file found when --force is absent, so every file in the way
    // is named.
    options.onExisting = [&](const std::string& path) {
      err << "qorv-pack extract: " << DisplayPath(path) << ": the file exists (--force replaces it)\n";
    };
    const Result<ExtractSummary> s = ExtractPackage(package, dir, options);
    if (!s) {
      // The files in the way were named one by one as they were found.
      if (s.error().error == kErrorFileExists && s.error().path == dir) return kExitFailed;
      // A file-exists error on a path other than DIR is named here, with the same hint about
      // --force.
      if (s.error().error == kErrorFileExists) {
        err << "qorv-pack extract: " << DisplayPath(s.error().path) << ": the file exists (--force replaces it)\n";
        return kExitFailed;
      }
      return failed(s.error());
    }
    // The counts come from the summary of the extraction that succeeded.
    out << "extracted " << s->files << " files and " << s->folders << " folders to " << dir << "\n";
    return kExitOk;
  }
};

// The three registrations run during static initialization, like the other commands, so main finds
// them by name.
const CommandRegistration kList("list", [] { return std::make_unique<ListCommand>(); });
const CommandRegistration kVerify("verify", [] { return std::make_unique<VerifyCommand>(); });
const CommandRegistration kExtract("extract", [] { return std::make_unique<ExtractCommand>(); });

}  // namespace
}  // namespace qorv::cli
