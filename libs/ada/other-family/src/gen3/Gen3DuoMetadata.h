/*
 * Holds the built-in metadata document for the Duo third-generation model as a raw JSON string.
 * The third-generation strategy parses it when the device's product id matches. It declares enums,
 * the byte layout of the APP_SPACE struct, and a device specification with sample rates, inputs,
 * sources, outputs and destinations.
 */
#pragma once

/*  The one third-generation model that has a document: these devices publish none, so the host carries
    it. The layout is free; the content is what the device's firmware uses ("accessiblityColour" is the
    device's own spelling). */
namespace ada::gen3
{

// Read with strlen, so the text must contain no embedded NUL. Offsets and sizes give each member's
// byte position: cueMixerCoefficients holds 6 uint16 values, 12 bytes from offset 10, so the next
// member starts at 22, and haloColours spans offsets 26 to 28. Only four members carry notify
// values: phantom power, direct monitor, instrument and air, the four the strategy's change
// handler reacts to. Every input control names its member with a null index. Sources and
// destinations repeat the physical lists, router pins 128 and 129.
inline constexpr const char* duoMetadataJson = R"json(

{
  "enums": {
    "eDEV_APX_USER_MESSAGE_TYPE": {
      "enumerators": {
        "eNO_MESSAGE": 0,
        "eMSG_VOLUME": 1,
        "eMSG_SWITCH": 2,
        "eMSG_SWITCH_CTRL": 3,
        "eMSG_AUDIO_CTRL": 4,
        "eSYNC_MODE": 5,
        "eMSG_FLASH_CTRL": 6,
        "eMSG_INPUT_SOURCE": 7,
        "eMSG_INPUT_CONTROL": 8,
        "eMSG_DIRECT_LED_CONTROL": 9,
        "eMSG_MONITORING_CONTROL": 10,
        "eMSG_METER_COLOURS": 11,
        "eMSG_CONTROL": 12,
        "eMSG_PREAMP_GAIN": 13,
        "eMSG_END": 14
      }
    },
    "eSRC_INPUT": {
      "enumerators": {
        "eSRCInputCoax": 2,
        "eSRCInputADAT1": 1,
        "eSRCInputADAT2": 0
      }
    },
    "eDIRECT_MONITOR": {
      "enumerators": {
        "eDirectMonitorOff": 0,
        "eDirectMonitorMono": 1,
        "eDirectMonitorStereo": 2
      }
    },
    "eDIRECT_LED_MODE": {
      "enumerators": {
        "eDirectLEDModeOff": 0,
        "eDirectLEDModeAll": 1,
        "eDirectLEDModeHalosOnly": 2
      }
    }
  },
  "structs": {
    "APP_SPACE": {
      "parameter-buffer": null,
      "members": {
        "streamingModeSynchronous": { "type": "uint8", "offset": 0, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "webStreamingModeOn": { "type": "uint8", "offset": 1, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "accessiblityColour": { "type": "uint8", "offset": 2, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enableUSBLoopback": { "type": "uint8", "offset": 3, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enableMSD": { "type": "uint8", "offset": 4, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enablePhantomPersist": { "type": "uint8", "offset": 5, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "enablePhantomPower": { "type": "uint8", "offset": 6, "size": 1, "array-shape": null, "notify-device": 3, "notify-client": 8388608 },
        "enableDirectMonitor": { "type": "uint8", "offset": 7, "size": 1, "array-shape": null, "notify-device": 4, "notify-client": 16777216 },
        "enableInstInput": { "type": "uint8", "offset": 8, "size": 1, "array-shape": null, "notify-device": 7, "notify-client": 8388608 },
        "enableAirInput": { "type": "uint8", "offset": 9, "size": 1, "array-shape": null, "notify-device": 8, "notify-client": 8388608 },
        "cueMixerCoefficients": { "type": "uint16", "offset": 10, "size": 12, "array-shape": [6], "notify-device": null, "notify-client": null },
        "enableDirectLEDMode": { "type": "uint8", "offset": 22, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "directLEDChannel": { "type": "uint8", "offset": 23, "size": 2, "array-shape": [2], "notify-device": null, "notify-client": null },
        "directLEDDevice": { "type": "uint8", "offset": 25, "size": 1, "array-shape": null, "notify-device": null, "notify-client": null },
        "haloColours": { "type": "uint8", "offset": 26, "size": 3, "array-shape": [3], "notify-device": null, "notify-client": null }
      }
    }
  },
  "device-specification": {
    "metadata-version": null,
    "product-name": "Ardentis Duo 3rd Gen",
    "available-sample-rates": [44100, 48000, 88200, 96000, 176400, 192000],
    "physical-inputs": [
      {
        "name": "Analogue 1", "type": "analogue", "router-pin": 128,
        "controls": {
          "air": { "struct": "APP_SPACE", "member": "enableAirInput", "index": null },
          "phantom-power": { "struct": "APP_SPACE", "member": "enablePhantomPower", "index": null },
          "instrument": { "struct": "APP_SPACE", "member": "enableInstInput", "index": null }
        }
      },
      {
        "name": "Analogue 2", "type": "analogue", "router-pin": 129,
        "controls": {
          "air": { "struct": "APP_SPACE", "member": "enableAirInput", "index": null },
          "phantom-power": { "struct": "APP_SPACE", "member": "enablePhantomPower", "index": null },
          "instrument": { "struct": "APP_SPACE", "member": "enableInstInput", "index": null }
        }
      }
    ],
    "sources": [
      {
        "name": "Analogue 1", "type": "analogue", "router-pin": 128,
        "controls": {
          "air": { "struct": "APP_SPACE", "member": "enableAirInput", "index": null },
          "phantom-power": { "struct": "APP_SPACE", "member": "enablePhantomPower", "index": null },
          "instrument": { "struct": "APP_SPACE", "member": "enableInstInput", "index": null }
        }
      },
      {
        "name": "Analogue 2", "type": "analogue", "router-pin": 129,
        "controls": {
          "air": { "struct": "APP_SPACE", "member": "enableAirInput", "index": null },
          "phantom-power": { "struct": "APP_SPACE", "member": "enablePhantomPower", "index": null },
          "instrument": { "struct": "APP_SPACE", "member": "enableInstInput", "index": null }
        }
      }
    ],
    "physical-outputs": [
      { "name": "Analogue 1", "type": "analogue", "router-pin": 128 },
      { "name": "Analogue 2", "type": "analogue", "router-pin": 129 }
    ],
    "destinations": [
      { "name": "Analogue 1", "type": "analogue", "router-pin": 128 },
      { "name": "Analogue 2", "type": "analogue", "router-pin": 129 }
    ],
    "clocks": []
  }
}

)json";

} // namespace ada::gen3
