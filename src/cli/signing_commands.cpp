// keygen and sign: a minisign key pair, and a package's detached signature.
#include <ostream>

#include "app/program_folder.h"
#include "cli/command.h"
#include "cli/key_password.h"
#include "cli/option_parser.h"
#include "cli/signing_key.h"
#include "package/read/package_reader.h"
#include "package/signing/signing_files.h"

namespace qorv::cli {
namespace {

// Help places the head before the option list and the tail after it.
const char kKeygenHead[] =
    "Usage: qorv-pack keygen [--output BASE] [--no-password] [--force]\n\n"
    "Makes an Ed25519 key pair in minisign's format: the public key BASE.pub, to\n"
    "give to whoever checks your packages, and the secret key BASE.key (mode 0600),\n"
    "to keep. BASE is qorv in ~/.config/qorv (or $XDG_CONFIG_HOME/qorv) unless given.\n"
    "The secret key is encrypted with a password (scrypt, as minisign does), asked\n"
    "twice on the terminal without echo, or taken from QORV_KEY_PASSWORD.\n\n";

const char kKeygenTail[] = "\nExit status: 0 written, 1 not written (the reason is printed), 2 usage error.\n";

const char kSignHead[] =
    "Usage: qorv-pack sign PACKAGE [--key FILE] [--comment TEXT] [--force]\n\n"
    "Writes PACKAGE.minisig, a detached minisign signature of the whole file\n"
    "(Ed25519 over its BLAKE2b-512). The package itself is not changed. The signed\n"
    "(trusted) comment holds the time, the file name and the package identifier.\n"
    "Anyone with the public key can check it with qorv-pack verify --pubkey or\n"
    "with minisign -Vm PACKAGE -p KEY.pub.\n\n";

const char kSignTail[] =
    "\nA password-protected key asks for its password on the terminal, or takes it\n"
    "from QORV_KEY_PASSWORD.\n\n"
    "Exit status: 0 signed, 1 not signed (the reason is printed; nothing is\n"
    "written), 2 usage error.\n";

class KeygenCommand : public Command {
 public:
  std::string Name() const override { return "keygen"; }
  std::string Description() const override { return "make a key pair for signing packages"; }
  std::vector<OptionSpec> Options() const override {
    // The rows with an empty value are flags, so ParseOptions refuses "--no-password=x" and
    // "--force=x".
    return {{"--output", "BASE", "write BASE.pub and BASE.key"},
            {"--no-password", {}, "store the secret key unencrypted"},
            {"--force", {}, "replace existing key files (the old key is lost)"}};
  }
  CommandHelp Help() const override { return {.head = kKeygenHead, .column = 19, .tail = kKeygenTail}; }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    if (!parsed.positionals.empty()) return UsageError("unexpected argument " + parsed.positionals[0], err);
    // Both checks are needed: an absent --output takes the default base, while "--output=" is
    // refused rather than building paths from an empty base.
    if (parsed.Has("--output") && parsed.Value("--output").empty()) return UsageError("--output is empty", err);
    const std::string base = parsed.Has("--output") ? parsed.Value("--output") : DefaultSigningKeyBase(true);
    const minisign::KeyFilePaths paths = minisign::KeyFilePathsFor(base);
    // Generate returns the first Status that failed. Run adds the command's name to it and returns
    // kExitFailed.
    if (const Status written = Generate(paths, !parsed.Has("--no-password"), parsed.Has("--force"), out); !written) {
      err << "qorv-pack keygen: " << written.Describe() << "\n";
      return kExitFailed;
    }
    return kExitOk;
  }

 private:
  static Status Generate(const minisign::KeyFilePaths& paths, bool withPassword, bool force, std::ostream& out) {
    // A mistyped --output fails before the password is typed twice.
    if (Status place = minisign::CheckKeyFilesPlace(paths, force); !place) return place;
    // An empty SecretBuffer starts as the value; it is used only when withPassword is set.
    Result<SecretBuffer> password = SecretBuffer();
    if (withPassword) {
      password = ReadKeyPassword("Password for the new secret key: ", true);
      if (!password) return password.error();
    }
    // The key pair is made only after the place has been checked and the password read, so a
    // refusal at either step costs no key.
    Result<minisign::KeyPair> pair = minisign::GenerateKeyPair();
    if (!pair) return pair.error();
    const Result<minisign::SecretKeyFile> sealed =
        minisign::SealSecretKey(pair->secretKey, withPassword ? &*password : nullptr, minisign::kSensitiveKdf);
    if (!sealed) return sealed.error();
    // Files are written only after every earlier step has succeeded.
    if (Status written = minisign::WriteKeyFiles(paths, pair->publicKey, *sealed, force); !written) return written;
    // The printed minisign command carries the public key line itself, so it works without the
    // .pub file.
    out << "Public key: " << paths.publicKey << "\n"
          << "Secret key: " << paths.secretKey << (withPassword ? "" : " (not encrypted)") << "\n"
          << "Key ID: " << minisign::KeyIdText(pair->publicKey.id) << "\n\n"
          << "Check a signed package with:\n"
          << "  minisign -Vm PACKAGE -P " << minisign::PublicKeyLine(pair->publicKey) << "\n";
    return Status::Success();
  }
};

class SignCommand : public Command {
 public:
  std::string Name() const override { return "sign"; }
  std::string Description() const override { return "write a minisign signature beside a package"; }
  std::vector<OptionSpec> Options() const override {
    return {{"--key", "FILE", "the secret key (default: qorv.key in ~/.config/qorv)"},
            {"--comment", "TEXT", "one more line of text for the trusted comment"},
            {"--force", {},
             "replace PACKAGE.minisig even when it is not a signature (a\n"
             "symbolic link there is replaced itself, never followed)"}};
  }
  CommandHelp Help() const override { return {.head = kSignHead, .column = 19, .tail = kSignTail}; }

 protected:
  int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) override {
    // Zero, two or more positionals are all usage errors.
    if (parsed.positionals.size() != 1) return UsageError("give exactly one package", err);
    const std::string extra = parsed.Value("--comment");
    // Checked before the package is opened, so a bad comment is refused without touching the
    // package or asking for a password.
    if (extra.find_first_of("\r\n") != std::string::npos) return UsageError("--comment must be one line", err);
    const std::string& package = parsed.positionals[0];
    // The package and its identifier are read before the key, so a missing or unreadable package
    // fails without asking for the key's password.
    Result<CPackageReader> reader = CPackageReader::Open(package);
    if (!reader) {
      err << "qorv-pack sign: " << reader.error().Describe() << "\n";
      return kExitFailed;
    }
    const Result<std::string> identifier = reader->Identifier();
    if (!identifier) {
      err << "qorv-pack sign: " << identifier.error().Describe() << "\n";
      return kExitFailed;
    }
    // Without --key, Value returns an empty string, and SecretKeyPath turns that into the default
    // key file.
    const Result<minisign::SecretKey> key = LoadSecretKey(SecretKeyPath(parsed.Value("--key")));
    if (!key) {
      err << "qorv-pack sign: " << key.error().Describe() << "\n";
      return kExitFailed;
    }
    // SignPackage gets the package identifier, the one-line extra comment and --force.
    const Result<minisign::SignatureFile> signature = minisign::SignPackage(package, *identifier, *key, extra, parsed.Has("--force"));
    if (!signature) {
      err << "qorv-pack sign: " << signature.error().Describe() << "\n";
      return kExitFailed;
    }
    out << "Signed: " << minisign::SignedText(package, key->id) << "\n";
    return kExitOk;
  }
};

// Each factory makes a new command object every time it is called.
const CommandRegistration kKeygen("keygen", [] { return std::make_unique<KeygenCommand>(); });
const CommandRegistration kSign("sign", [] { return std::make_unique<SignCommand>(); });

}  // namespace
}  // namespace qorv::cli
