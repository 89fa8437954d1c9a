#include "update/download.hpp"

#include <algorithm>

#include "update/download_status.hpp"
#include "update/http_client.hpp"
#include "update/minisign.hpp"

namespace plyx::update {

UpdateResult<std::vector<std::uint8_t>> downloadPackage(const UpdateInfo& info, const DownloadChunkHook& onChunk,
                                                        const DownloadFinishHook& onFinish) {
  HeaderMap headers = info.headers;
  if (!headers.contains("Accept")) headers.append("Accept", "application/octet-stream");

  const UpdateSettings defaults{};
  const UpdateSettings& settings = info.settings ? *info.settings : defaults;
  auto client = HttpClient::create(HttpClientOptions{
      .acceptInvalidCerts = settings.dangerousAcceptInvalidCerts,
      .acceptInvalidHostnames = settings.dangerousAcceptInvalidHostnames,
      .timeout = info.timeout,
      .proxy = info.proxy,
      .extraCaPem = info.extraCaPem,
  });
  if (!client) return std::unexpected(client.error());

  // The prehash is taken as the bytes stream in; decoding problems of the key
  // or the signature are kept by the verifier and reported after the body.
  SignatureVerifier verifier(settings.pubkey, info.signature);
  std::vector<std::uint8_t> package;
  std::optional<long> failedStatus;
  std::optional<std::uint64_t> announced;

  auto sent = client->get(
      info.download_url, headers,
      [&](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          failedStatus = head.status;
          return false;
        }
        announced = head.contentLength;
        // Sized once from the announced length, so the buffer is not copied while
        // it grows; capped, since the length is only the server's word.
        constexpr std::uint64_t reserveCap = std::uint64_t{1} << 30;
        if (announced) package.reserve(static_cast<std::size_t>(std::min(*announced, reserveCap)));
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        onChunk(piece.size(), announced);
        verifier.update(piece);
        package.insert(package.end(), piece.begin(), piece.end());
      });
  if (!sent) return std::unexpected(sent.error());
  if (failedStatus) return updateFailure(UpdateErrorKind::DownloadStatus, downloadStatusText(*failedStatus));

  onFinish();
  if (auto verified = verifier.finish(package); !verified) return std::unexpected(verified.error());
  return package;
}

}  // namespace plyx::update
