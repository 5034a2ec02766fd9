<html>
<head>
<title>Quellor - UPS settings</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>UPS settings</h1>
<% aspPrintIfAdmin("", "<p class=\"note\">Only administrators can change these settings.</p>"); %>
<form method="post" action="/goform/formSetUPSSettings">
<table class="values">
<% aspPrintUPSVariableSupportedWriteCombo("<tr><th>Audible alarm</th><td><select name=\"Audible Alarm\">", "Audible Alarm", "</select></td></tr>\n"); %>
<% aspPrintUPSVariableSupportedReadOnly("<tr><th>Audible alarm</th><td>", "Audible Alarm", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupportedWriteCombo("<tr><th>Auto restart</th><td><select name=\"Auto Restart\">", "Auto Restart", "</select></td></tr>\n"); %>
<% aspPrintUPSVariableSupportedReadOnly("<tr><th>Auto restart</th><td>", "Auto Restart", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupportedWriteCombo("<tr><th>Shutdown type</th><td><select name=\"Shutdown Type\">", "Shutdown Type", "</select></td></tr>\n"); %>
<% aspPrintUPSVariableSupportedReadOnly("<tr><th>Shutdown type</th><td>", "Shutdown Type", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupportedWrite("<tr><th>Attached devices</th><td><input name=\"Attached Devices\" size=\"40\" value=\"", "Attached Devices", "%s", "\"></td></tr>\n"); %>
<% aspPrintUPSVariableSupportedReadOnly("<tr><th>Attached devices</th><td>", "Attached Devices", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupportedWrite("<tr><th>Low voltage transfer (V)</th><td><input name=\"Low Voltage Transfer\" size=\"6\" value=\"", "Low Voltage Transfer", "%d", "\"></td></tr>\n"); %>
<% aspPrintUPSVariableSupportedReadOnly("<tr><th>Low voltage transfer</th><td>", "Low Voltage Transfer", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupportedWrite("<tr><th>High voltage transfer (V)</th><td><input name=\"Hi Voltage Transfer\" size=\"6\" value=\"", "Hi Voltage Transfer", "%d", "\"></td></tr>\n"); %>
<% aspPrintUPSVariableSupportedReadOnly("<tr><th>High voltage transfer</th><td>", "Hi Voltage Transfer", "</td></tr>\n"); %>
</table>
<% aspPrintIfConnectedAdmin("<input type=\"submit\" value=\"Save UPS settings\">"); %>
</form>
</div>
</body>
</html>
