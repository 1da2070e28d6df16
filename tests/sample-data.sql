-- A small menu database with the fault the tool repairs: no delete triggers, and recipe headers
-- imported twice from a template (same sid and BH, an older weekday), each recipe with details.
INSERT INTO food_cookbook_a (sid, BH, weekday, name) VALUES
    (1, 'CB001', 1, '番茄炒蛋'),
    (1, 'CB001', 3, '番茄炒蛋'),
    (1, 'CB002', 2, '青菜豆腐汤'),
    (1, 'CB002', 4, '青菜豆腐汤'),
    (2, 'CB003', 5, '红烧鸡腿'),
    (2, 'CB004', 1, '南瓜小米粥');

INSERT INTO food_cookbook_b (sid, bh, food) VALUES
    (1, 'CB001', '番茄'),
    (1, 'CB001', '鸡蛋'),
    (1, 'CB002', '青菜'),
    (1, 'CB002', '豆腐'),
    (2, 'CB003', '鸡腿'),
    (2, 'CB004', '南瓜'),
    (2, 'CB004', '小米');

INSERT INTO food_m_a (BH, name) VALUES
    ('M001', '第一周菜单'),
    ('M002', '第二周菜单');

INSERT INTO food_m_b (bh, food) VALUES
    ('M001', '番茄炒蛋'),
    ('M001', '青菜豆腐汤'),
    ('M002', '红烧鸡腿');
