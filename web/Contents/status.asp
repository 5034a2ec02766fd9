<html>
<head>
<title>Quellor - Status</title>
<meta http-equiv="refresh" content="<% aspPrintServerVariable("Refresh Rate"); %>">
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
<span class="who">Logged in as <% aspPrintUserVariable("Name"); %><% aspPrintIfAdmin(" (administrator)", " (read only)"); %></span>
</div>
<div class="main">
<h1>Status</h1>
<% aspPrintAdminNotices("<p class=\"banner warn\">Set-up: ", "</p>\n", "<p class=\"banner bad\">", "</p>\n"); %>
<% aspPrintIfContactClosure("<!-- "); %><% aspPrintIfConnected("", "<p class=\"banner bad\">No UPS connected: the server is not protected. <a href=\"/UPS/\">Why</a></p>"); %><% aspPrintIfContactClosure(" -->"); %>
<% aspUPSPrintIfAlarm("Low Battery", "<p class=\"banner bad\">Low battery: the UPS can hold the load only a little longer.</p>"); %>
<% aspUPSPrintIfAlarm("On Battery", "<p class=\"banner warn\">On battery: the mains has failed and the UPS runs on its battery.</p>"); %>
<% aspPrintIfConnected("", "<!-- "); %>
<h2>Power</h2>
<table class="values power">
<% aspUPSPrintIfAlarm("On Battery", "<tr class=\"warning\"><th>Output source</th><td>", "<tr><th>Output source</th><td>"); %><% aspPrintUPSVariableSupported("", "Output Source", ""); %><% aspUPSPrintIfAlarm("On Battery", " <span class=\"flag warn\">on battery</span>"); %></td></tr>
<% aspPrintUPSVariableState("Battery Status", "<tr class=\"critical\"><th>Battery status</th><td>", "<tr class=\"warning\"><th>Battery status</th><td>", "<tr><th>Battery status</th><td>"); %><% aspPrintUPSVariableSupported("", "Battery Status", ""); %><% aspPrintUPSVariableState("Battery Status", " <span class=\"flag bad\">critical</span></td></tr>\n", " <span class=\"flag warn\">warning</span></td></tr>\n", "</td></tr>\n"); %>
<% aspPrintUPSVariableState("Battery Capacity", "<tr class=\"critical\"><th>Battery charge</th><td>", "<tr class=\"warning\"><th>Battery charge</th><td>", "<tr><th>Battery charge</th><td>"); %><% aspPrintUPSVariableSupported("", "Battery Capacity", ""); %><% aspPrintUPSVariableState("Battery Capacity", " <span class=\"flag bad\">critical</span></td></tr>\n", " <span class=\"flag warn\">warning</span></td></tr>\n", "</td></tr>\n"); %>
<% aspPrintUPSVariableState("Run Time Remaining", "<tr class=\"critical\"><th>Run time remaining</th><td>", "<tr class=\"warning\"><th>Run time remaining</th><td>", "<tr><th>Run time remaining</th><td>"); %><% aspPrintUPSVariableSupported("", "Run Time Remaining", ""); %><% aspPrintUPSVariableState("Run Time Remaining", " <span class=\"flag bad\">critical</span></td></tr>\n", " <span class=\"flag warn\">warning</span></td></tr>\n", "</td></tr>\n"); %>
<% aspPrintUPSVariableState("Output Load", "<tr class=\"critical\"><th>Output load</th><td>", "<tr class=\"warning\"><th>Output load</th><td>", "<tr><th>Output load</th><td>"); %><% aspPrintUPSVariableSupported("", "Output Load", "0", ""); %><% aspPrintUPSVariableState("Output Load", " <span class=\"flag bad\">critical</span></td></tr>\n", " <span class=\"flag warn\">warning</span></td></tr>\n", "</td></tr>\n"); %>
<% aspPrintUPSVariableState("Input Voltage", "<tr class=\"critical\"><th>Input voltage</th><td>", "<tr class=\"warning\"><th>Input voltage</th><td>", "<tr><th>Input voltage</th><td>"); %><% aspPrintUPSVariableSupported("", "Input Voltage", "0", ""); %><% aspPrintUPSVariableState("Input Voltage", " <span class=\"flag bad\">critical</span></td></tr>\n", " <span class=\"flag warn\">warning</span></td></tr>\n", "</td></tr>\n"); %>
</table>
<% aspPrintIfConnected("", " -->"); %>
<% aspPrintIfContactClosure("", "<!-- "); %>
<table class="values power">
<tr><th>Battery status (low-battery contact)</th><td><% aspPrintUPSVariable("Battery Status"); %></td></tr>
<tr><th>Output source (on-battery contact)</th><td><% aspPrintUPSVariable("Output Source"); %></td></tr>
</table>
<p class="note">A contact-closure UPS reports only these two lines: <a href="/CC/status.asp">contact closure</a>.</p>
<% aspPrintIfContactClosure("", " -->"); %>
<% aspPrintIfConnected("", "<!-- "); %>
<h2>Active alarms</h2>
<ul class="alarms"><% aspUPSPrintSupportedAlarms("$1?<li class=\"bad\">?<!-- ?$0$1?</li>? -->?"); %></ul>
<% aspPrintIfConnected("", " -->"); %>
<h2>Connection</h2>
<table class="values">
<tr><th>UPS</th><td><% aspPrintIfConnected("<span class=\"ok\">Connected</span>", "<span class=\"bad\">No UPS connected</span> (<a href=\"/UPS/\">why</a>)"); %></td></tr>
<tr><th>Contact closure mode</th><td><% aspPrintIfContactClosure("On", "Off"); %></td></tr>
<tr><th>Serial port</th><td><% aspPrintServerVariable("Comm Port"); %></td></tr>
<tr><th>Baud rate</th><td><% aspPrintServerVariable("Baud Rate"); %></td></tr>
<tr><th>Data logging (1 on, 0 off)</th><td><% aspPrintServerVariable("Logging_Enabled"); %></td></tr>
<tr><th>Logging interval</th><td><% aspPrintServerVariable("Logging Interval"); %> minutes</td></tr>
</table>
<h2>Server</h2>
<table class="values">
<tr><th>Address</th><td><% aspPrintServerVariable("Address"); %></td></tr>
<tr><th>Web port</th><td><% aspPrintServerVariable("Web Port"); %></td></tr>
<tr><th>Command API port</th><td><% aspPrintServerVariable("API Port"); %></td></tr>
<tr><th>Mail server</th><td><% aspPrintServerVariable("SMTP Server"); %></td></tr>
<tr><th>Version</th><td><% aspPrintVersion(); %></td></tr>
</table>
<p class="note">This page refreshes every <% aspPrintServerVariable("Refresh Rate"); %> seconds.</p>
</div>
</body>
</html>
