// Fixed identifiers of the type library, the application, the four classes
// and the eleven interfaces. They are part of the binary contract: never change one.
#pragma once

#include <mevoaudec/guid.h>

// Turns registry text into GUID constants during compilation: MakeGuid is consteval, so a
// misplaced dash or a non-hex digit stops the build. The first text below gives Data1 0xb30d9dcd,
// Data2 0xe6f5, Data3 0x4f82 and Data4 bytes b1 5d 47 6f 87 54 05 4d.
inline constexpr GUID LIBID_MevoAuDecLib = MakeGuid("b30d9dcd-e6f5-4f82-b15d-476f8754054d");
inline constexpr GUID APPID_MevoAuDec = MakeGuid("fb8a2ac4-7d31-46e5-a009-f81acb6120ef");
inline constexpr GUID CLSID_MevoAudioConverter = MakeGuid("200d894b-4340-40b2-b4c2-2edc19993dc9");
inline constexpr GUID CLSID_MevoAudioDecoder = MakeGuid("1e0ef21b-48a9-4048-aded-ad3d0104718d");
inline constexpr GUID CLSID_MevoAudioIndexer = MakeGuid("2326e88d-015d-49db-8534-a71571a20887");
inline constexpr GUID CLSID_MevoAudioNormalizer = MakeGuid("a04d0625-a393-49f5-93d7-4db1dcb9a1bd");
// MEVO_DECLARE_INTERFACE_ID ties an interface identifier to its C++ type, and IID_PPV_ARGS derives
// it from the pointer's type; two swapped values would still compile but request the wrong method
// table.
inline constexpr GUID IID_IMevoAudioIndexer = MakeGuid("38c4de11-4cca-49b0-b27d-4d749f7bdfe1");
inline constexpr GUID IID_IMevoAudioDecoder = MakeGuid("34ec21f9-5fdb-4949-9fb7-0d1f9679ae2e");
inline constexpr GUID IID_IMevoAudioConverter = MakeGuid("a5bab2bf-e108-4f2c-adc1-c08aef53b37b");
inline constexpr GUID IID_IMevoAudioConverter2 = MakeGuid("a4be4ab3-8ea2-47a7-b942-ff4b782ee7d0");
inline constexpr GUID IID_IMevoAudioConverter3 = MakeGuid("402e91de-72ed-44fd-a310-fb71c83d56ee");
inline constexpr GUID IID_IMevoAudioConverter4 = MakeGuid("e38a6ab5-22e6-471d-a2f0-561cfedd1af0");
// Each later normaliser interface appends slots to its predecessor's table under a new identifier,
// so hosts built against an earlier one keep their slot positions.
inline constexpr GUID IID_IMevoAudioNormalizer = MakeGuid("3d321ca3-33a4-430f-88de-e0aeb5199ba4");
inline constexpr GUID IID_IMevoAudioNormalizer2 = MakeGuid("57ed4642-2258-42ea-8914-07f1c4857319");
inline constexpr GUID IID_IMevoAudioNormalizer3 = MakeGuid("8eb96a3b-1c93-4649-ae04-f0925c84aac1");
inline constexpr GUID IID_IMevoAudioNormalizer4 = MakeGuid("fd38a180-3c8f-4c95-b033-c18322e94675");
inline constexpr GUID IID_IMevoAudioNormalizer5 = MakeGuid("e1c0d0ed-8514-4e75-9fbe-ceac56ce859d");
