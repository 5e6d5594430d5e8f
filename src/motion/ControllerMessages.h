#pragma once
// The motion controller's message codes and their texts, registered in the
// process-wide message registry by every controller construction.

#include <array>
#include <cstdint>

#include "core/MessageRegistry.h"

enum class ControllerMessage : int32_t {
    NotConnected = 1001,
    ControllerBusy = 1002,
    NotHeld = 1003,
    NotRunning = 1004,
    ProgramEnded = 1005,
    UnableToConnect = 1006,
    DeviceError = 1007,
    HomingFailed = 1008,
    ArcLost = 1009,
    EmergencyActive = 1010,
    LimitActive = 1011,
    ArcNotDetected = 1012,
    NoProgramLoaded = 1013,
    NotAllowedInState = 1014,
};

// The operator has always seen these texts; they are kept as they are
// (two blanks before "conectada" included).
inline constexpr std::array<MessageEntry, 14> kControllerMessages = {{
    {1001, "Controladora não está  conectada"},
    {1002, "Commando so permitido quando a controladora não este ocupada."},
    {1003, "So permitido quando ha um programa pausado."},
    {1004, "So permitido quando houver um programa em execução."},
    {1005, "Programa finalizado, rebobinar."},
    {1006, "Não foi possivel connectar com o dispositivo ZuRirovo."},
    {1007, "Error no dispositivo."},
    {1008, "Error não foi possivel referenciar a maquina."},
    {1009, "Sinal de arco foi perdido."},
    {1010, "Emergencia activado."},
    {1011, "Fim de curso ativado."},
    {1012, "Sinal de arc não detectado."},
    {1013, "Nehum programa esta carregado."},
    {1014, "Commando não permitido em este estado da controladora."},
}};
static_assert(kControllerMessages.front().code == static_cast<int32_t>(ControllerMessage::NotConnected));
static_assert(kControllerMessages.back().code == static_cast<int32_t>(ControllerMessage::NotAllowedInState));

inline void RegisterControllerMessages() {
    RegisterMessages(kControllerMessages.data(), static_cast<int>(kControllerMessages.size()));
}
