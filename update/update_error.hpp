#pragma once
// The self-update subsystem's error value: a kind and the message text that
// callers show or return (the text alone).

#include <expected>
#include <string>

namespace plyx::update {

enum class UpdateErrorKind {
  NoEndpoints,          // "Updater does not have any endpoints set."
  Io,                   // the system error's text
  ManifestStructure,    // the JSON mapper's, semver parser's or date parser's text
  NoRelease,            // "Could not fetch a valid release JSON from the remote"
  NoBundlePath,         // "Failed to determine updater package extract path."
  UrlSyntax,            // the URL parser's text
  Transfer,             // the HTTP client's text
  PlatformMissing,      // the platform `{}` was not found ...
  NoPlatformKeyFound,   // None of the fallback platforms `{}` ...
  DownloadStatus,       // the download-status text between backquotes
  Signature,            // the minisign verifier's text
  Base64,               // the base64 decoder's text
  SignatureText,        // The signature {} could not be decoded ...
  Header,               // "invalid HTTP header name" / "failed to parse header value"
  DateFormat,           // "Failed to format date"
  InsecureEndpoint,     // "The configured updater endpoint must use a secure protocol like `https`."
  Shell,                // the shell's error text
};

struct UpdateError {
  UpdateErrorKind kind;
  std::string message;
  bool operator==(const UpdateError&) const = default;
};

template <class T>
using UpdateResult = std::expected<T, UpdateError>;

inline std::unexpected<UpdateError> updateFailure(UpdateErrorKind kind, std::string message) {
  return std::unexpected<UpdateError>(UpdateError{kind, std::move(message)});
}

inline std::unexpected<UpdateError> ioFailure(std::string text) {
  return updateFailure(UpdateErrorKind::Io, std::move(text));
}

// The executable's folder is no bundle the updater may replace.
inline std::unexpected<UpdateError> noBundlePath() {
  return updateFailure(UpdateErrorKind::NoBundlePath, "Failed to determine updater package extract path.");
}

}  // namespace plyx::update
