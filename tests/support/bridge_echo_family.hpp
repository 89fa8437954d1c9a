#pragma once
// A command family that exists only in test builds, to drive the page bridge
// end to end: `plugin:echo|<command>`.
//   echo      answers the body as it came: JSON as JSON, bytes as bytes
//   args      reads `count` (u32) and optional `label` (string), answers them
//   later     answers the body from another thread
//   fail      rejects with the body as the error value
//   header    answers the value of the header named by the body's `name`
//   stream    sends `messages` (JSON values) then `sizes` (byte blobs of those
//             sizes, byte i = i % 251) on the `channel` argument, then ends it
//   big       sends one JSON string of `length` characters on `channel`

#include <memory>

#include "bridge/access/access_authority.hpp"
#include "bridge/family.hpp"

namespace plyx::testing {

class EchoFamily final : public bridge::Family {
 public:
  std::string name() const override { return "echo"; }
  bool handle(const bridge::CommandCall& call) override;

 private:
  bool stream(const bridge::CommandCall& call);
};

// The compiled table, with every echo command granted to the application's own
// content in window "main".
std::shared_ptr<bridge::AccessAuthority> echoAuthority();

}  // namespace plyx::testing
