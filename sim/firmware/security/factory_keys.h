// What the factory burns into a sensor. These are test values, and protect nothing.
#pragma once

#include "pal/bytes.h"

namespace ksr::sim {

// The RSA-2048 key of the mode-5 sensors, as CryptoAPI's private-key blob.
Bytes sensorPrivateKeyBlob();

// Its modulus, and the maker's signature over that. Both begin with their most significant byte.
Bytes sensorModulus();
Bytes sensorCertificateSignature();

// Of the Tulmar exchange, as the 18 bytes on the wire.
Bytes tulmarModulus();
Bytes tulmarSecondConstant();

}  // namespace ksr::sim
