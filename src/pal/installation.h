// Every value that belongs to one build or one installation of the library: ids, names, keys and endpoints. Whoever
// ships the library replaces them here, and nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ksr {

// The name in the certificate with which the vendor's files are signed.
inline constexpr std::string_view kSignerName = "Kestrune Sensors Ltd";

// The USB vendor id of the sensor family, and the class of the device interface that its driver registers.
inline constexpr uint16_t kSensorVendorId = 0x4B53;
inline constexpr std::string_view kSensorInterfaceClass = "{7c1e52b4-9a36-4d08-b5f1-4b53e0a7d219}";

// The Windows service that accompanies the library.
inline constexpr std::string_view kCompanionService = "ksrFPService";

// The defaults of the settings that obfuscate engine M3's templates. Changing one makes stored templates unreadable.
inline constexpr std::array<uint8_t, 16> kM3KeySource = {0x53, 0x24, 0x06, 0xBA, 0x30, 0x85, 0x27, 0xCD,
                                                         0x7E, 0x54, 0x9C, 0xF3, 0xD1, 0x6A, 0x3A, 0x23};
inline constexpr std::array<uint8_t, 16> kM3DescriptorKeySource = {0x0C, 0x00, 0x0D, 0x08, 0xD0, 0xD7, 0x31, 0x0D,
                                                                   0x57, 0x40, 0x3F, 0x29, 0xB1, 0x99, 0x23, 0x20};
inline constexpr std::array<uint8_t, 16> kM3KeyMask = {0x85, 0x86, 0x23, 0x4A, 0xB9, 0x41, 0x55, 0x63,
                                                       0x19, 0xD6, 0xDB, 0x7D, 0xE1, 0x1F, 0x8F, 0xDC};
inline constexpr std::array<uint8_t, 8> kM3InitialRegister = {0x07, 0xB4, 0xBD, 0xBD, 0x51, 0xC2, 0x62, 0x9D};

// The defaults of the settings that engine M3 writes into the envelopes of wrapped records.
inline constexpr std::array<uint8_t, 16> kM3FeatureKindId = {0xB6, 0x97, 0xDC, 0x8A, 0x18, 0xAD, 0x3D, 0x9B,
                                                             0xB0, 0x00, 0x83, 0x65, 0x3C, 0x24, 0x00, 0xB8};
inline constexpr std::array<uint8_t, 16> kM3TemplateKindId = {0x3E, 0x62, 0xDC, 0xBA, 0x2E, 0x57, 0xCA, 0xB3,
                                                              0xAD, 0xE0, 0x60, 0x11, 0x5D, 0x46, 0x48, 0x41};
inline constexpr std::array<uint8_t, 16> kM3ProductId = {0x44, 0x4A, 0x15, 0xA4, 0x83, 0xF5, 0x32, 0xE9,
                                                         0x74, 0x93, 0xAD, 0x4C, 0x7A, 0x19, 0x15, 0x15};
inline constexpr std::array<uint8_t, 16> kM3IssuerId = {0x49, 0xD2, 0xFD, 0x4E, 0x41, 0x4F, 0x63, 0x00,
                                                        0x89, 0x5E, 0xE2, 0x28, 0x59, 0xE2, 0x25, 0x2F};
inline constexpr std::array<uint8_t, 16> kM3SubjectId = {0xA5, 0x77, 0x55, 0x31, 0xA5, 0x0F, 0x61, 0xF5,
                                                         0x4B, 0xE2, 0x10, 0x0B, 0x8C, 0x61, 0x77, 0x76};
inline constexpr std::string_view kM3EnvelopeTime = "260101000000Z";

}  // namespace ksr
