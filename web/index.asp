<html>
<head>
<title>Quellor</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">Quellor UPS monitor</div>
<div class="main">
<h1>Quellor</h1>
<p>The Quellor UPS monitoring and shutdown service is running on this server
(version <% aspPrintVersion(); %>).</p>
<ul>
<li><a href="/Contents/status.asp">Status</a> (log in first)</li>
<li><a href="/Admin/settings.asp">Settings</a> (administrators)</li>
<li><a href="/Admin/users.asp">Users</a> (administrators)</li>
</ul>
</div>
</body>
</html>
