/*
 * Finds out whether a newer release is due and gathers the details of its package. create()
 * settles the package format and paths, and lays the options of one check over the component's
 * state; check() then works from those fields. It asks the endpoints in order and takes the first
 * manifest it can read: some failures end the search at once, others pass it to the next endpoint.
 * The version comparison and package choice run after the loop, on that one release.
 */
#include "update/checker.hpp"

#include "core/bundle_kind.hpp"
#include "core/try.hpp"
#include "update/http/endpoint_template.hpp"
#include "update/http/http_client.hpp"
#include "update/install/package_format.hpp"

#include <algorithm>

namespace plyx::update {
namespace {

// A release manifest is a few hundred bytes; a larger body is no manifest.
constexpr std::size_t manifestSizeLimit = 1 << 20;
// Thrown by the body callback to stop a transfer midway; check() turns it into a Transfer error.
struct ManifestTooLarge {};

}  // namespace

UpdateResult<UpdateChecker> UpdateChecker::create(Inputs inputs) {
  const UpdateComponentState& state = inputs.state;
  // Refusing null settings here lets check() and endpoints() dereference settings_ without a test.
  if (!state.settings || state.settings->endpoints.empty())
    return updateFailure(UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set.");
  const PackageFormat* format = PLYX_TRY(packageFormatFor(inputs.bundleKind));
  const std::filesystem::path executable = PLYX_TRY(inputs.executablePath());
  std::filesystem::path bundle;
  // Must come before inputs.identifier is moved from below. For a format that replaces no bundle
  // folder the path stays empty.
  if (format->replacesBundleFolder) bundle = PLYX_TRY(bundlePathFor(executable, inputs.identifier));

  UpdateChecker checker;
  checker.settings_ = state.settings;
  checker.currentVersion_ = std::move(inputs.runningVersion);
  checker.arch_ = std::string(updateArchitecture);
  checker.targetName_ = std::move(inputs.targetName);
  checker.targetOverride_ = inputs.options.target ? inputs.options.target : state.target;
  // Headers given in the options replace the component's as a whole; the two sets are not merged.
  checker.headers_ = inputs.options.headers ? std::move(*inputs.options.headers) : state.headers;
  checker.timeout_ = inputs.options.timeout;
  checker.proxy_ = std::move(inputs.options.proxy);
  checker.versionRule_ = inputs.options.versionRule ? std::move(inputs.options.versionRule) : state.versionRule;
  checker.bundlePath_ = std::move(bundle);
  checker.identifier_ = std::move(inputs.identifier);
  checker.bundleKind_ = inputs.bundleKind;
  checker.extraCaPem_ = std::move(inputs.options.extraCaPem);
  return checker;
}

HeaderMap UpdateChecker::requestHeaders() const {
  HeaderMap headers = headers_;
  if (!headers.contains("Accept")) headers.append("Accept", "application/json");
  return headers;
}

UpdateResult<std::string> UpdateChecker::requestAddress(const std::string& endpoint) const {
  return expandEndpoint(endpoint, EndpointVariables{currentVersion_, targetOverride_.value_or(targetName_), arch_,
                                                    std::string(bundleKindNames(bundleKind_).templateValue)});
}

UpdateResult<std::optional<UpdateInfo>> UpdateChecker::check() const {
  const HeaderMap headers = requestHeaders();
  // The latest failure that let the search go on. An unwanted status does not touch it: after a
  // failed connection and then a 404, the caller gets the connection error, while 404s alone leave
  // it empty and end in NoRelease.
  std::optional<UpdateError> lastError;
  std::optional<Release> release;
  nlohmann::json rawJson;

  for (const std::string& endpoint : settings_->endpoints) {
    const std::string address = PLYX_TRY(requestAddress(endpoint));
    auto client = PLYX_TRY(HttpClient::create(HttpClientOptions{
        .userAgent = updaterUserAgent(currentVersion_.toString()),
        .acceptInvalidCerts = settings_->dangerousAcceptInvalidCerts,
        .acceptInvalidHostnames = settings_->dangerousAcceptInvalidHostnames,
        .allowInsecureRedirects = settings_->dangerousInsecureTransportProtocol,
        .timeout = timeout_,
        .proxy = proxy_,
        .extraCaPem = extraCaPem_,
    }));

    std::optional<long> status;
    std::string body;
    UpdateResult<void> sent;
    try {
      sent = client.get(
          address, headers,
          [&](const HttpResponseHead& head) {
            status = head.status;
            // Only a success other than 204 has a body worth reading.
            const bool wanted = head.status >= 200 && head.status <= 299 && head.status != 204;
            // Sized once when the length is announced (a hint: the limit still applies per piece).
            if (wanted && head.contentLength)
              body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*head.contentLength, manifestSizeLimit)));
            return wanted;
          },
          [&](std::span<const std::uint8_t> piece) {
            // Tested before appending, so the body never outgrows the limit: with 1,048,000 bytes
            // held, a piece of 576 still fits and one of 577 ends the transfer.
            if (body.size() + piece.size() > manifestSizeLimit) throw ManifestTooLarge{};
            // One copy: iterators of bytes would go through a temporary string, byte by byte.
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
          });
    } catch (const ManifestTooLarge&) {
      return updateFailure(UpdateErrorKind::Transfer, "error decoding response body: the body of " + address +
                                                          " is larger than 1 MiB");
    } catch (const std::bad_alloc&) {
      return updateFailure(UpdateErrorKind::Transfer, "error decoding response body: out of memory");
    }
    if (!sent) {
      // A failure after a success head is a body that could not be read.
      if (status && *status >= 200 && *status <= 299) return std::unexpected(sent.error());
      // Either no head arrived or it was no success, so the next endpoint may still answer.
      lastError = sent.error();
      continue;
    }
    if (!status || *status < 200 || *status > 299) continue;
    // No content settles the check: later endpoints are not asked, and an earlier one's error is
    // dropped.
    if (*status == 204) return std::optional<UpdateInfo>{};

    nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Bad syntax ends the check, whereas valid JSON that readManifest() rejects moves on to the
    // next endpoint.
    if (value.is_discarded())
      return updateFailure(UpdateErrorKind::Transfer,
                           "error decoding response body: the body of " + address + " is not JSON");
    rawJson = std::move(value);
    auto read = readManifest(rawJson);
    if (!read) {
      lastError = read.error();
      continue;
    }
    // Without this, an earlier endpoint's error would be returned after the loop despite the
    // release found here.
    lastError.reset();
    release = std::move(*read);
    break;
  }

  if (lastError) return std::unexpected(*lastError);
  if (!release) return updateFailure(UpdateErrorKind::NoRelease, "Could not fetch a valid release JSON from the remote");

  const bool due = isUpdate(currentVersion_, *release, versionRule_);
  // The package is chosen even when no update is due, so a manifest without
  // this system's entry fails either way.
  auto package = PLYX_TRY(choosePackage(*release, targetName_, arch_,
                                        bundleKindNames(bundleKind_).installerName, targetOverride_));
  if (!due) return std::optional<UpdateInfo>{};

  UpdateInfo info;
  info.current_version = currentVersion_.toString();
  info.version = release->version.toString();
  info.date = release->pubDate;
  info.body = release->notes;
  info.target = targetOverride_.value_or(targetName_);
  info.download_url = std::move(package.url);
  info.signature = std::move(package.signature);
  info.raw_json = std::move(rawJson);
  // The configured headers, without the Accept default that requestHeaders() adds for the
  // manifest.
  info.headers = headers_;
  info.proxy = proxy_;
  info.bundle_path = bundlePath_;
  info.identifier = identifier_;
  info.bundleKind = bundleKind_;
  info.settings = settings_;
  info.extraCaPem = extraCaPem_;
  return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace plyx::update
