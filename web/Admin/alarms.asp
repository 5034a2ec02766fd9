<html>
<head>
<title>Quellor - Alarm actions</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
<span class="who">Logged in as <% aspPrintUserVariable("Name"); %></span>
</div>
<div class="main">
<h1>Alarm actions</h1>
<p class="note">What Quellor does when the UPS raises an alarm. Each alarm has a section of its own in the
settings file, named after it; choose the alarm here. An action runs once when its alarm has lasted for the
action's delay, and (most of them) once more when the alarm clears; an alarm that clears before the delay
has passed causes nothing. Changes apply from the next time the alarm appears.</p>
<p class="alarmlist">Alarms of this UPS:
<% aspUPSPrintSupportedAlarms("<a href=\"/Admin/alarms.asp?KeyName=$0\">$0</a>$1? (active)?? "); %>
<% aspPrintIfContactClosure("<a href=\"/Admin/alarms.asp?KeyName=On Battery\">On Battery</a> <a href=\"/Admin/alarms.asp?KeyName=Low Battery\">Low Battery</a> (contact closure)"); %>
<% aspPrintIfConnected("", "<br><span class=\"note\">No UPS is connected, so its alarms are not known: the two that every UPS raises are</span> <a href=\"/Admin/alarms.asp?KeyName=On Battery\">On Battery</a> <a href=\"/Admin/alarms.asp?KeyName=Low Battery\">Low Battery</a>"); %>
</p>
<form method="post" action="/goform/formSetIniSettings" id="alarmForm">
<h2>Section [<% write(KeyName); %>]</h2>
<input type="hidden" name="KeyName" id="keyName" value="<% write(KeyName); %>">
<h2>Event log</h2>
<table class="values">
<tr><th>Write the alarm to the event log</th><td><select name="Logging_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "Logging_Enabled", "true"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
</table>
<h2>Shutdown</h2>
<table class="values">
<tr><th>Shut down</th><td><select name="Shutdown_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "Shutdown_Enabled"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
<tr><th>Operating system after</th><td><input type="number" name="Shutdown_OS_Delay" min="-1" step="1" required size="6" value="<% aspPrintIniString(KeyName, "Shutdown_OS_Delay", "0"); %>"> seconds <span class="note">from the alarm until the server itself is shut down (the osshutdown script runs); -1: the server is not shut down</span></td></tr>
<tr><th>UPS switches off after</th><td><input type="number" name="Shutdown_UPS_Delay" min="-1" step="1" required size="6" value="<% aspPrintIniString(KeyName, "Shutdown_UPS_Delay", "-1"); %>"> seconds <span class="note">the UPS's own count-down from the alarm, told to it as soon as the alarm appears and cancelled if the alarm clears; -1 (what a section without this setting means): the UPS is not told to switch off. Give the server time to halt first: at least 60 s more than the operating system's delay.</span></td></tr>
<tr><th>Message to every terminal</th><td><input type="text" name="Shutdown_OS_Message" size="60" value="<% aspPrintIniString(KeyName, "Shutdown_OS_Message"); %>"> <span class="note">sent when the alarm appears; empty: none</span></td></tr>
</table>
<% aspPrintIfBroadcastSupported("<h2>Broadcast</h2>\n<table class=\"values\">\n"); %>
<tr><th>Tell every terminal</th><td><select name="Broadcast_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "Broadcast_Enabled"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
<tr><th>After</th><td><input type="number" name="Broadcast_Delay" min="0" step="1" required size="6" value="<% aspPrintIniString(KeyName, "Broadcast_Delay", "0"); %>"> seconds <span class="note">from the alarm; the text is the alarm's name and &quot;added&quot; or &quot;removed&quot;</span></td></tr>
</table>
<h2>Paging</h2>
<table class="values">
<tr><th>Page through a modem</th><td><select name="Paging_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "Paging_Enabled"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
<tr><th>After</th><td><input type="number" name="Paging_Delay" min="0" step="1" required size="6" value="<% aspPrintIniString(KeyName, "Paging_Delay", "0"); %>"> seconds <span class="note">from the alarm</span></td></tr>
<tr><th>Modem port</th><td><select name="Paging_Port"><option value="">(none)</option>
<% aspPrintSerialPortsIni(KeyName, "Paging_Port", "<option value=\"$0\"$1? selected??>$0</option>\n"); %></select></td></tr>
<tr><th>Digits when the alarm appears</th><td><input type="text" name="Paging_MessageAdd" size="20" value="<% aspPrintIniString(KeyName, "Paging_MessageAdd"); %>"> <span class="note">digits, * and #</span></td></tr>
<tr><th>Digits when it clears</th><td><input type="text" name="Paging_MessageRemove" size="20" value="<% aspPrintIniString(KeyName, "Paging_MessageRemove"); %>"></td></tr>
<tr><th>Pager number 1</th><td><input type="tel" name="Paging_PagerNumber0" size="20" value="<% aspPrintIniString(KeyName, "Paging_PagerNumber0"); %>"></td></tr>
<tr><th>Pager number 2</th><td><input type="tel" name="Paging_PagerNumber1" size="20" value="<% aspPrintIniString(KeyName, "Paging_PagerNumber1"); %>"></td></tr>
<tr><th>Pager number 3</th><td><input type="tel" name="Paging_PagerNumber2" size="20" value="<% aspPrintIniString(KeyName, "Paging_PagerNumber2"); %>"></td></tr>
<tr><th>Pager number 4</th><td><input type="tel" name="Paging_PagerNumber3" size="20" value="<% aspPrintIniString(KeyName, "Paging_PagerNumber3"); %>"></td></tr>
<tr><th>Pager number 5</th><td><input type="tel" name="Paging_PagerNumber4" size="20" value="<% aspPrintIniString(KeyName, "Paging_PagerNumber4"); %>"></td></tr>
</table>
<h2>E-mail</h2>
<table class="values">
<tr><th>Send e-mail</th><td><select name="SendEmail_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "SendEmail_Enabled"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
<tr><th>After</th><td><input type="number" name="SendEmail_Delay" min="0" step="1" required size="6" value="<% aspPrintIniString(KeyName, "SendEmail_Delay", "0"); %>"> seconds <span class="note">from the alarm; the mail server is the one on the Settings page</span></td></tr>
<tr><th>Text when the alarm appears</th><td><input type="text" name="SendEmail_MessageAdd" size="60" value="<% aspPrintIniString(KeyName, "SendEmail_MessageAdd"); %>"> <span class="note">after the alarm's name and &quot;: &quot;</span></td></tr>
<tr><th>Text when it clears</th><td><input type="text" name="SendEmail_MessageRemove" size="60" value="<% aspPrintIniString(KeyName, "SendEmail_MessageRemove"); %>"></td></tr>
<tr><th>Sender</th><td><input type="email" name="SendEmail_SenderAddress" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_SenderAddress"); %>"></td></tr>
<tr><th>Recipient 1</th><td><input type="email" name="SendEmail_Recipient0" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient0"); %>"></td></tr>
<tr><th>Recipient 2</th><td><input type="email" name="SendEmail_Recipient1" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient1"); %>"></td></tr>
<tr><th>Recipient 3</th><td><input type="email" name="SendEmail_Recipient2" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient2"); %>"></td></tr>
<tr><th>Recipient 4</th><td><input type="email" name="SendEmail_Recipient3" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient3"); %>"></td></tr>
<tr><th>Recipient 5</th><td><input type="email" name="SendEmail_Recipient4" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient4"); %>"></td></tr>
<tr><th>Recipient 6</th><td><input type="email" name="SendEmail_Recipient5" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient5"); %>"></td></tr>
<tr><th>Recipient 7</th><td><input type="email" name="SendEmail_Recipient6" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient6"); %>"></td></tr>
<tr><th>Recipient 8</th><td><input type="email" name="SendEmail_Recipient7" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient7"); %>"></td></tr>
<tr><th>Recipient 9</th><td><input type="email" name="SendEmail_Recipient8" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient8"); %>"></td></tr>
<tr><th>Recipient 10</th><td><input type="email" name="SendEmail_Recipient9" size="40" value="<% aspPrintIniString(KeyName, "SendEmail_Recipient9"); %>"></td></tr>
</table>
<h2>System command</h2>
<table class="values">
<tr><th>Run a command</th><td><select name="SystemCommand_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "SystemCommand_Enabled"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
<tr><th>After</th><td><input type="number" name="SystemCommand_Delay" min="0" step="1" required size="6" value="<% aspPrintIniString(KeyName, "SystemCommand_Delay", "0"); %>"> seconds <span class="note">from the alarm</span></td></tr>
<tr><th>Command when the alarm appears</th><td><input type="text" name="SystemCommand_CommandPathAdd" size="50" value="<% aspPrintIniString(KeyName, "SystemCommand_CommandPathAdd"); %>"> <span class="note">full path; run through the shell with an empty environment</span></td></tr>
<tr><th>Its parameters</th><td><input type="text" name="SystemCommand_OptionalCommandParamsAdd" size="50" value="<% aspPrintIniString(KeyName, "SystemCommand_OptionalCommandParamsAdd"); %>"></td></tr>
<tr><th>Command when it clears</th><td><input type="text" name="SystemCommand_CommandPathRemove" size="50" value="<% aspPrintIniString(KeyName, "SystemCommand_CommandPathRemove"); %>"></td></tr>
<tr><th>Its parameters</th><td><input type="text" name="SystemCommand_OptionalCommandParamsRemove" size="50" value="<% aspPrintIniString(KeyName, "SystemCommand_OptionalCommandParamsRemove"); %>"></td></tr>
</table>
<h2>SNMP traps</h2>
<table class="values">
<tr><th>Send SNMP traps</th><td><select name="SNMPTrap_Enabled" class="onoff" data-value="<% aspPrintIniString(KeyName, "SNMPTrap_Enabled"); %>"><option value="true">On</option><option value="false">Off</option></select></td></tr>
<tr><th></th><td class="note">Sent at once, without delay; an empty community uses the default one.</td></tr>
<tr><th>Manager 1</th><td>community <input name="SNMPTrap_CommunityName0" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName0"); %>"> address <input name="SNMPTrap_AgentAddress0" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress0"); %>"></td></tr>
<tr><th>Manager 2</th><td>community <input name="SNMPTrap_CommunityName1" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName1"); %>"> address <input name="SNMPTrap_AgentAddress1" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress1"); %>"></td></tr>
<tr><th>Manager 3</th><td>community <input name="SNMPTrap_CommunityName2" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName2"); %>"> address <input name="SNMPTrap_AgentAddress2" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress2"); %>"></td></tr>
<tr><th>Manager 4</th><td>community <input name="SNMPTrap_CommunityName3" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName3"); %>"> address <input name="SNMPTrap_AgentAddress3" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress3"); %>"></td></tr>
<tr><th>Manager 5</th><td>community <input name="SNMPTrap_CommunityName4" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName4"); %>"> address <input name="SNMPTrap_AgentAddress4" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress4"); %>"></td></tr>
<tr><th>Manager 6</th><td>community <input name="SNMPTrap_CommunityName5" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName5"); %>"> address <input name="SNMPTrap_AgentAddress5" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress5"); %>"></td></tr>
<tr><th>Manager 7</th><td>community <input name="SNMPTrap_CommunityName6" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName6"); %>"> address <input name="SNMPTrap_AgentAddress6" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress6"); %>"></td></tr>
<tr><th>Manager 8</th><td>community <input name="SNMPTrap_CommunityName7" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName7"); %>"> address <input name="SNMPTrap_AgentAddress7" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress7"); %>"></td></tr>
<tr><th>Manager 9</th><td>community <input name="SNMPTrap_CommunityName8" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName8"); %>"> address <input name="SNMPTrap_AgentAddress8" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress8"); %>"></td></tr>
<tr><th>Manager 10</th><td>community <input name="SNMPTrap_CommunityName9" size="14" value="<% aspPrintIniString(KeyName, "SNMPTrap_CommunityName9"); %>"> address <input name="SNMPTrap_AgentAddress9" size="24" value="<% aspPrintIniString(KeyName, "SNMPTrap_AgentAddress9"); %>"></td></tr>
</table>
<input type="submit" value="Save alarm actions">
</form>
</div>
<script>
// The on/off lists show the stored value ("true" is on, anything else off);
// without an alarm chosen the page opens on Low Battery, the one that saves
// the server.
(function () {
  if (document.getElementById('keyName').value === '') {
    location.replace('/Admin/alarms.asp?KeyName=Low%20Battery');
    return;
  }
  var lists = document.querySelectorAll('select.onoff');
  for (var i = 0; i < lists.length; i++) {
    lists[i].value = lists[i].getAttribute('data-value') === 'true' ? 'true' : 'false';
  }
})();
</script>
</body>
</html>
