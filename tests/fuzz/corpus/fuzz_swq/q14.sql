abc%
'k'=>'v', 'abc' => NULL