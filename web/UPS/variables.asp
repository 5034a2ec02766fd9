<html>
<head>
<title>Quellor - UPS</title>
<meta http-equiv="refresh" content="<% aspPrintServerVariable("Refresh Rate"); %>">
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>UPS</h1>
<% aspPrintIfConnected("", "<p class=\"bad\">No UPS connected.</p>"); %>
<h2>Identity</h2>
<table class="values">
<% aspPrintUPSVariableSupported("<tr><th>Manufacturer</th><td>", "Manufacturer", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Model</th><td>", "Model", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Firmware</th><td>", "Version", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Protocol</th><td>", "Protocol", "</td></tr>\n"); %>
</table>
<h2>Input and output</h2>
<table class="values">
<% aspPrintUPSVariableSupported("<tr><th>Input voltage</th><td>", "Input Voltage", "0", "%5.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Input voltage, line 2</th><td>", "Input Voltage", "1", "%5.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Input voltage, line 3</th><td>", "Input Voltage", "2", "%5.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Input frequency</th><td>", "Input Frequency", "0", "%4.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output source</th><td>", "Output Source", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output voltage</th><td>", "Output Voltage", "0", "%5.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output voltage, line 2</th><td>", "Output Voltage", "1", "%5.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output voltage, line 3</th><td>", "Output Voltage", "2", "%5.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output frequency</th><td>", "Output Frequency", "0", "%4.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output load</th><td>", "Output Load", "0", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Output current</th><td>", "Output Current", "0", "%4.1f", "</td></tr>\n"); %>
</table>
<h2>Battery</h2>
<table class="values">
<% aspPrintUPSVariableSupported("<tr><th>Battery status</th><td>", "Battery Status", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Battery capacity</th><td>", "Battery Capacity", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Battery voltage</th><td>", "Battery Voltage", "%4.1f", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Run time remaining</th><td>", "Run Time Remaining", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Seconds on battery</th><td>", "Seconds On Battery", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Battery temperature</th><td>", "Battery Temperature", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Ambient temperature</th><td>", "Ambiant Temperature", "</td></tr>\n"); %>
<% aspPrintUPSVariableSupported("<tr><th>Last test</th><td>", "Test Results Summary", "</td></tr>\n"); %>
</table>
<h2>Alarms</h2>
<table class="values">
<% aspUPSPrintSupportedAlarms("<tr><th>$0</th><td>$1?<span class=\"bad\">Active</span>?<span class=\"ok\">Clear</span>?</td></tr>\n"); %>
</table>
</div>
</body>
</html>
