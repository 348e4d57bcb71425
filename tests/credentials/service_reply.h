// The provisioning service's answer when it grants a seed. The fuzzer starts from it too.
#pragma once

#include "ksr/credentials/provisioning/base64.h"
#include "pal/text.h"

namespace ksr::test {

inline std::string grantingReply(const std::string& requestId, ByteView cipher, ByteView digest) {
    return palFormat(R"(<?xml version="1.0" encoding="UTF-8"?>
<GetSharedSecretResponse xmlns="http://otp.kestrune.invalid/provisioning" RequestId="%s" Version="1.0">
  <Status><ReasonCode>0000</ReasonCode></Status>
  <SharedSecretDeliveryMethod>HTTPS</SharedSecretDeliveryMethod>
  <SecretContainer Version="1.1">
    <EncryptionMethod><EncryptionAlgorithm>AES128-CBC</EncryptionAlgorithm><EncKeyLabel>K1</EncKeyLabel></EncryptionMethod>
    <Device>
      <Secret type="TOTP" Id="KRFS00000042">
        <Issuer>Stand-in</Issuer>
        <Usage><AI type="HMAC-SHA1-TRUNC-6DIGITS"/><TimeStep>30</TimeStep><Time>0</Time><ClockDrift>4</ClockDrift></Usage>
        <Data><Cipher>%s</Cipher><Digest algorithm="HMAC-SHA256">%s</Digest></Data>
        <Expiry>2040-01-01T00:00:00Z</Expiry>
      </Secret>
    </Device>
  </SecretContainer>
</GetSharedSecretResponse>)",
                     requestId.c_str(), ksrBase64Encode(cipher).c_str(), ksrBase64Encode(digest).c_str());
}

}  // namespace ksr::test
