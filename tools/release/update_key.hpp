#pragma once
// The update key a release's shells trust. Every package's executable says,
// in its build facts, which key id it accepts; a release signed with another
// key (or a build with the placeholder key, whose secret half nobody holds)
// installs once and then never updates again, so the tool refuses to make one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/release/build_facts.hpp"
#include "tools/release/key_files.hpp"
#include "tools/release/tool_error.hpp"

namespace plyx::release {

enum class PackageKind { app, deb };

// A release package by its file name: *.tar.gz is a bundle archive, *.deb a Debian package.
std::optional<PackageKind> packageKindOfName(const std::filesystem::path& file);

// The shell's executable inside a package: <top>/plyx-desktop of a bundle archive,
// usr/lib/plyx-desktop/plyx-desktop of a .deb.
ToolResult<std::string> packagedExecutable(std::string_view package, PackageKind kind);

// The key id of a public key given as the build takes it (base64 of the key file).
ToolResult<std::string> publicKeyId(std::string_view pubkeySetting);

// Refuses a shell that would not accept signatures of the key `keyId`.
ToolResult<void> checkTrustsKey(const BuildFacts& facts, std::string_view keyId);

}  // namespace plyx::release
