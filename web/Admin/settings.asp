<html>
<head>
<title>Quellor - Settings</title>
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
<h1>Settings</h1>
<form method="post" action="/goform/formSetServerSettings">
<h2>Serial line</h2>
<table class="values">
<tr><th>Serial port</th><td><select name="Comm Port">
<option value="<% aspPrintServerVariable("Comm Port"); %>"><% aspPrintServerVariable("Comm Port"); %> (unchanged)</option>
<% aspPrintSerialPorts("<option value=\"$0\"$1? selected??>$0</option>\n"); %></select></td></tr>
<tr><th>Baud rate</th><td><select name="Baud Rate">
<option value="<% aspPrintServerVariable("Baud Rate"); %>"><% aspPrintServerVariable("Baud Rate"); %> (unchanged)</option>
<% aspPrintBaudRates("<option value=\"$0\"$1? selected??>$0</option>\n"); %></select></td></tr>
<tr><th>Contact closure UPS (1 on, 0 off)</th><td><input name="Contact_Closure_UPS" size="2" value="<% aspPrintServerVariable("Contact_Closure_UPS"); %>"></td></tr>
</table>
<h2>Server</h2>
<table class="values">
<tr><th>Web port</th><td><input name="Web Port" size="6" value="<% aspPrintServerVariable("Web Port"); %>"></td></tr>
<tr><th>Command API port</th><td><input name="API Port" size="6" value="<% aspPrintServerVariable("API Port"); %>"></td></tr>
<tr><th>Page refresh (seconds)</th><td><input name="Refresh Rate" size="6" value="<% aspPrintServerVariable("Refresh Rate"); %>"></td></tr>
<tr><th>Mail server</th><td><input name="SMTP Server" size="30" value="<% aspPrintServerVariable("SMTP Server"); %>"></td></tr>
</table>
<h2>Logs</h2>
<table class="values">
<tr><th>Data logging (1 on, 0 off)</th><td><input name="Logging_Enabled" size="2" value="<% aspPrintServerVariable("Logging_Enabled"); %>"></td></tr>
<tr><th>Logging interval (minutes)</th><td><input name="Logging Interval" size="6" value="<% aspPrintServerVariable("Logging Interval"); %>"></td></tr>
<tr><th>Data log size limit (MB, 0 none)</th><td><input name="LimitDataLogSize" size="6" value="<% aspPrintServerVariable("LimitDataLogSize"); %>"></td></tr>
<tr><th>Data log age limit (days)</th><td><input name="LimitDataLogTime" size="6" value="<% aspPrintServerVariable("LimitDataLogTime"); %>"></td></tr>
<tr><th>Event log size limit (MB, 0 none)</th><td><input name="LimitEventLogSize" size="6" value="<% aspPrintServerVariable("LimitEventLogSize"); %>"></td></tr>
<tr><th>Event log age limit (days)</th><td><input name="LimitEventLogTime" size="6" value="<% aspPrintServerVariable("LimitEventLogTime"); %>"></td></tr>
</table>
<input type="submit" value="Save settings">
</form>
</div>
</body>
</html>
