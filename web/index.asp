<html>
<head>
<title>Quellor</title>
</head>
<body>
<h1>Quellor</h1>
<p>The Quellor UPS monitoring and shutdown service is running on this server.</p>
</body>
</html>
