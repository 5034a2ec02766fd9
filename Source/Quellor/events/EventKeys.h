// The keys of an event section: the INI section named after an alarm's
// English description ("On Battery", "Low Battery" ...) that says which
// actions run for that alarm and how.
#ifndef QUELLOR_EVENTS_EVENTKEYS_H
#define QUELLOR_EVENTS_EVENTKEYS_H

// An "_Enabled" key turns its action on only with exactly this value.
#define STR_TRUE "true"

#define EP_LOGGING_ENABLED "Logging_Enabled"
#define EP_SHUTDOWN_ENABLED "Shutdown_Enabled"
#define EP_SHUTDOWN_OS_DELAY "Shutdown_OS_Delay"
#define EP_SHUTDOWN_UPS_DELAY "Shutdown_UPS_Delay"
#define EP_SHUTDOWN_OS_MESSAGE "Shutdown_OS_Message"
#define EP_BROADCAST_ENABLED "Broadcast_Enabled"
#define EP_BROADCAST_DELAY "Broadcast_Delay"
#define EP_PAGING_ENABLED "Paging_Enabled"
#define EP_PAGING_DELAY "Paging_Delay"
#define EP_PAGING_PORT "Paging_Port"
#define EP_PAGING_MESSAGE_ADD "Paging_MessageAdd"
#define EP_PAGING_MESSAGE_REMOVE "Paging_MessageRemove"
#define EP_PAGING_PAGERNUMBER "Paging_PagerNumber"
#define EP_SEND_EMAIL_ENABLED "SendEmail_Enabled"
#define EP_SEND_EMAIL_DELAY "SendEmail_Delay"
#define EP_SEND_EMAIL_MESSAGE_ADD "SendEmail_MessageAdd"
#define EP_SEND_EMAIL_MESSAGE_REMOVE "SendEmail_MessageRemove"
#define EP_SEND_EMAIL_SENDER_ADDRESS "SendEmail_SenderAddress"
#define EP_SEND_EMAIL_RECIPIENT "SendEmail_Recipient"
#define EP_SYSTEM_COMMAND_ENABLED "SystemCommand_Enabled"
#define EP_SYSTEM_COMMAND_DELAY "SystemCommand_Delay"
#define EP_SYSTEM_COMMAND_CMD_PATH_ADD "SystemCommand_CommandPathAdd"
#define EP_SYSTEM_COMMAND_CMD_PATH_REMOVE "SystemCommand_CommandPathRemove"
#define EP_SYSTEM_COMMAND_OPT_CMD_PARAMS_ADD "SystemCommand_OptionalCommandParamsAdd"
#define EP_SYSTEM_COMMAND_OPT_CMD_PARAMS_REMOVE "SystemCommand_OptionalCommandParamsRemove"
#define EP_SNMP_TRAP_ENABLED "SNMPTrap_Enabled"
#define EP_SNMP_TRAP_COMMUNITY_NAME "SNMPTrap_CommunityName"
#define EP_SNMP_TRAP_AGENT_ADDRESS "SNMPTrap_AgentAddress"

#endif
